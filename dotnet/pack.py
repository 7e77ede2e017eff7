#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes Varnelo.VERSION.nupkg without the NuGet tools, which Debian lacks:
the zip layout NuGet reads (the .nuspec, [Content_Types].xml, _rels/.rels),
the managed assembly under lib/netstandard2.0 and each runtime's two native
libraries under runtimes/RID/native.  Members are sorted and dated 1980-01-01,
so the same inputs give the same bytes.

Usage: pack.py --version V --out FILE --managed DIR --native RID=DIR...
"""
import argparse
import os
import sys
import zipfile

# What each runtime ships, by the name its loader looks for.
LIBRARIES = {
    "win-x86": ["Varnelo.dll", "VarneloBulk.dll"],
    "win-x64": ["Varnelo.dll", "VarneloBulk.dll"],
    "linux-x64": ["libVarnelo.so.1", "libVarneloBulk.so.1"],
    "linux-arm64": ["libVarnelo.so.1", "libVarneloBulk.so.1"],
}
MANAGED = ["Varnelo.Net.dll", "Varnelo.Net.dll.config"]

NUSPEC = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Varnelo</id>
    <version>{version}</version>
    <authors>The Varnelo authors</authors>
    <license type="expression">MIT</license>
    <description>Colour comparison in ink and in light: the Varnelo libraries and their .NET binding.</description>
    <tags>colour color cmyk native</tags>
    <dependencies>
      <group targetFramework=".NETStandard2.0" />
    </dependencies>
  </metadata>
</package>
"""

RELS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Varnelo.nuspec" Id="R0" />
</Relationships>
"""


def content_types(names):
    extensions = sorted({os.path.splitext(n)[1].lstrip(".") for n in names} | {"rels"})
    defaults = "".join(
        '  <Default Extension="%s" ContentType="application/octet" />\n' % e for e in extensions if e
    )
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\n'
            + defaults + "</Types>\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--managed", required=True)
    parser.add_argument("--native", action="append", default=[], metavar="RID=DIR")
    args = parser.parse_args()

    files = {}  # member name -> path on disk
    for name in MANAGED:
        files["lib/netstandard2.0/" + name] = os.path.join(args.managed, name)
    native = dict(n.split("=", 1) for n in args.native)
    missing = sorted(set(LIBRARIES) - set(native))
    if missing or set(native) - set(LIBRARIES):
        sys.exit("pack.py: --native for exactly %s (missing %s)" % (", ".join(LIBRARIES), ", ".join(missing)))
    for rid, folder in native.items():
        for name in LIBRARIES[rid]:
            files["runtimes/%s/native/%s" % (rid, name)] = os.path.join(folder, name)
    for member, path in files.items():
        if not os.path.isfile(path):
            sys.exit("pack.py: %s: no %s" % (member, path))

    texts = {"Varnelo.nuspec": NUSPEC.format(version=args.version), "_rels/.rels": RELS}
    texts["[Content_Types].xml"] = content_types(list(files) + list(texts))
    tmp = args.out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for member in sorted(list(files) + list(texts)):
            info = zipfile.ZipInfo(member, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            if member in texts:
                z.writestr(info, texts[member].encode("utf-8"))
            else:
                with open(files[member], "rb") as f:
                    z.writestr(info, f.read())
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
