# SPDX-License-Identifier: MIT
"""varnelo diff against odiff on each pair of DIR: varnelo diff --measure rgb
on every processor and with --threads 1, and odiff with its default options
(its diff picture to a temporary file), run in interleaved rounds.  Prints
the median wall time and peak memory of each and the ratios varnelo/odiff.
Usage: race.py VARNELO ODIFF DIR ROUNDS NAME...   (small pairs get 10x the
rounds: their times are mostly process start)"""
import os
import statistics
import sys
import tempfile
import time

tool, odiff, folder, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
names = sys.argv[5:]
scratch = tempfile.mkdtemp(prefix="varnelo-bench-")


def run(argv):
    """Wall seconds of one run, output dropped."""
    null = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    os.close(null)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1, 22):  # the same, differing (varnelo, odiff)
        sys.exit(f"race.py: {' '.join(argv)} exited {code}")
    return seconds


def peak(argv):
    """Peak resident megabytes of one run, by /usr/bin/time: a process
    spawned from this one would count this one's pages too."""
    log = os.path.join(scratch, "time.log")
    run(["/usr/bin/time", "-f", "%M", "-o", log] + argv)
    with open(log) as f:
        return int(f.read().split()[-1]) / 1024


def size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


print(f"{'pair':<26}{'varnelo':>16}{'--threads 1':>16}{'odiff':>16}"
      f"{'default/odiff':>15}{'1 thread/odiff':>16}{'memory/odiff':>14}")
print(f"{'':<26}{'s, MB':>16}{'s, MB':>16}{'s, MB':>16}")
for name in names:
    a, b = (os.path.join(folder, f"{name}-{k}.png") for k in "ab")
    w, h = size(a)
    commands = {
        "varnelo": [tool, "diff", a, b, "--measure", "rgb"],
        "one": [tool, "diff", a, b, "--measure", "rgb", "--threads", "1"],
        "odiff": [odiff, a, b, os.path.join(scratch, "diff.png")],
    }
    # The first run of each measures memory and puts the files in the page cache.
    m = {k: peak(c) for k, c in commands.items()}
    times = {k: [] for k in commands}
    for _ in range(rounds * 10 if w * h < 100000 else rounds):
        for k, c in commands.items():
            times[k].append(run(c))
    t = {k: statistics.median(v) for k, v in times.items()}
    cell = lambda k: f"{t[k]:.3f}, {m[k]:.0f}"
    print(f"{name + f' {w}x{h}':<26}{cell('varnelo'):>16}{cell('one'):>16}{cell('odiff'):>16}"
          f"{t['varnelo'] / t['odiff']:>15.2f}{t['one'] / t['odiff']:>16.2f}"
          f"{m['varnelo'] / m['odiff']:>14.2f}", flush=True)
for f in os.listdir(scratch):
    os.remove(os.path.join(scratch, f))
os.rmdir(scratch)
