// SPDX-License-Identifier: MIT
// The binding's tests under Mono: layouts against the C header, the golden
// corpus, the colour grammar, hostile arguments, and the bulk calls against
// the per-call ones bit for bit.  Usage: Tests.exe REPO_ROOT LABEL
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Varnelo;

static unsafe class Tests
{
    static int passed, failed;
    static string root;

    static void Test(string name, Action body)
    {
        try
        {
            body();
            ++passed;
        }
        catch (Exception e)
        {
            ++failed;
            Console.WriteLine("FAIL " + name + ": " + e.Message);
        }
    }

    static void Expect(bool ok, string what)
    {
        if (!ok) throw new Exception(what);
    }

    static uint Bits(float f) { return *(uint*)&f; }

    static void SameBits(float[] got, uint[] want, string what)
    {
        Expect(got.Length == want.Length, what + ": lengths");
        for (int i = 0; i < got.Length; ++i)
            if (Bits(got[i]) != want[i])
                throw new Exception(what + " row " + i + ": " + Bits(got[i]).ToString("x8") + ", per call " +
                                    want[i].ToString("x8"));
    }

    // Every size and offsetof check of the header, by field name.
    static void Layouts()
    {
        var header = File.ReadAllText(Path.Combine(root, "include/varnelo.h"));
        var types = new Dictionary<string, Type> { { "ColorFeature", typeof(ColorFeature) },
                                                    { "AltColorList", typeof(AltColorList) } };
        var headerFields = new List<string>();
        foreach (Match m in Regex.Matches(header, @"sizeof\((ColorFeature|AltColorList)\) == (\d+)"))
            Test("size of " + m.Groups[1].Value, () => {
                var t = types[m.Groups[1].Value];
                int want = int.Parse(m.Groups[2].Value);
                Expect(Marshal.SizeOf(t) == want, "Marshal.SizeOf " + Marshal.SizeOf(t) + ", header " + want);
            });
        Test("sizeof", () => Expect(sizeof(ColorFeature) == 48 && sizeof(AltColorList) == 128, "unmanaged sizes"));
        foreach (Match m in Regex.Matches(header, @"offsetof\((ColorFeature|AltColorList), (\w+)\) == (\d+)"))
        {
            var type = types[m.Groups[1].Value];
            string field = m.Groups[2].Value;
            int want = int.Parse(m.Groups[3].Value);
            headerFields.Add(type.Name + "." + field.ToLowerInvariant());
            Test("offset of " + type.Name + "." + field, () => {
                var name = char.ToUpperInvariant(field[0]) + field.Substring(1);
                int got = (int)Marshal.OffsetOf(type, name);
                Expect(got == want, name + " at " + got + ", header " + want);
            });
        }
        Test("every field checked", () => {
            foreach (var type in types.Values)
                foreach (var f in type.GetFields(System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Instance))
                    Expect(headerFields.Contains(type.Name + "." + f.Name.ToLowerInvariant()), f.Name + " has no offset in the header");
        });
    }

    static void Golden(Corpus.Run run)
    {
        Test("corpus digests", () => {
            var want = Corpus.Expected(Path.Combine(root, "tests/corpus/expected.txt"));
            Console.Write(run.Text);
            Expect(run.Text == want, "digests differ; expected:\n" + want);
        });
    }

    // The bulk library over the whole corpus against the per-call results.
    static void BulkAgainstCalls(Corpus.Run run)
    {
        int n = run.A.Length;
        var output = new float[n];
        var ratios = new float[n];
        Test("bulk rgb distance", () => {
            Bulk.CompareRecords(Measure.Rgb, run.A, run.B, output);
            SameBits(output, run.Lv2Alone, "rgb");
        });
        Test("bulk line distance", () => {
            Bulk.CompareRecords(Measure.Line, run.A, run.B, output, threads: 2);
            SameBits(output, run.LineAlone, "line");
        });
        int[] types = { 0, 1, 4 };
        for (int t = 0; t < 3; ++t)
        {
            int type = types[t], slot = t;
            Test("bulk score type " + type, () => {
                Bulk.CompareRecords(Measure.Score, run.A, run.B, output, ratios, compareType: type);
                SameBits(output, run.ScoreAlone[slot], "score");
                SameBits(ratios, run.RatioAlone[slot], "ratio");
            });
        }
        Test("bulk gray", () => {
            var level = new float[n];
            var reference = new float[n];
            var quotient = new float[n];
            for (int i = 0; i < n; ++i)
            {
                uint g = run.Cases[i].Gray, r = run.Cases[i].RefDensity;
                level[i] = *(float*)&g;
                reference[i] = *(float*)&r;
            }
            Bulk.Gray(level, reference, quotient, output);
            SameBits(output, run.GrayResult, "shortfall");
            SameBits(quotient, run.GrayOut, "quotient");
        });
        Test("bulk convert and inks", () => {
            // RGBA rows, the alpha byte left as noise: stride 4 must skip it.
            var rgb = new byte[4 * n];
            for (int i = 0; i < n; ++i)
            {
                var k = run.Cases[i];
                for (int c = 0; c < 3; ++c) rgb[4 * i + c] = (byte)k.Wide[c];
                rgb[4 * i + 3] = (byte)i;
            }
            foreach (bool floor in new[] { false, true })
            {
                var records = new ColorFeature[n];
                var inks = new float[4 * n];
                Bulk.Convert(new Rows(rgb, 0, 4), records, floor);
                Bulk.Inks(new Rows(rgb, 0, 4), inks, floor);
                var want = floor ? run.Floored : run.Plain;
                for (int i = 0; i < n; ++i)
                {
                    var w = want[i];
                    var g = records[i];
                    Expect(Bits(g.C) == Bits(w.C) && Bits(g.M) == Bits(w.M) && Bits(g.Y) == Bits(w.Y) &&
                           Bits(g.K) == Bits(w.K) && g.Red == w.Red && g.Green == w.Green && g.Blue == w.Blue &&
                           g.MaxChannel == w.MaxChannel && g.Reserved1 == 0 && g.Reserved2 == 0,
                           "record " + i + (floor ? " with" : " without") + " the floor");
                    Expect(Bits(inks[4 * i]) == Bits(w.C) && Bits(inks[4 * i + 1]) == Bits(w.M) &&
                           Bits(inks[4 * i + 2]) == Bits(w.Y) && Bits(inks[4 * i + 3]) == Bits(w.K), "inks " + i);
                }
            }
        });
    }

    static readonly Colour[] Palette = MakePalette();

    static Colour[] MakePalette()
    {
        var p = new Colour[40];
        uint x = 12345;
        for (int i = 0; i < p.Length; ++i)
        {
            x = x * 1103515245 + 12345;
            p[i] = new Colour((byte)(x >> 24), (byte)(x >> 16), (byte)(x >> 8));
        }
        p[7] = p[3];  // a tie: the lower index comes first
        return p;
    }

    static byte[] RowsOf(Colour[] colours, int offset, int stride)
    {
        var bytes = new byte[offset + stride * colours.Length];
        for (int i = 0; i < colours.Length; ++i)
        {
            bytes[offset + stride * i] = colours[i].Red;
            bytes[offset + stride * i + 1] = colours[i].Green;
            bytes[offset + stride * i + 2] = colours[i].Blue;
        }
        return bytes;
    }

    static float PerCall(Measure measure, Colour a, Colour b, Colour[] alts, int type)
    {
        return measure == Measure.Rgb ? Colours.RgbDistance(a, b, alts)
             : measure == Measure.Line ? Colours.LineDistance(a, b, alts)
             : Colours.CompareCmyk(a, b, alts, type).Score;
    }

    // Nearest and Compare on colours against Colours' per-call functions, ranked here.
    static void NearestAndCompare()
    {
        var queries = new Colour[9];
        Array.Copy(Palette, 20, queries, 0, 9);
        queries[0] = Palette[3];
        var alts = new[] { new Colour(255, 0, 0), Palette[11] };
        var cases = new[] { new { M = Measure.Rgb, T = 0 }, new { M = Measure.Line, T = 0 },
                            new { M = Measure.Score, T = 0 }, new { M = Measure.Score, T = 4 } };
        foreach (var c in cases)
            foreach (var list in new[] { null, alts })
            {
                var m = c.M;
                int type = c.T;
                var l = list;
                Test("nearest " + m + " type " + type + (l == null ? "" : " with alternatives"), () => {
                    const int k = 5;
                    var got = Bulk.Nearest(m, new Rows(RowsOf(queries, 2, 5), 2, 5), RowsOf(Palette, 0, 3), k, l, type);
                    for (int q = 0; q < queries.Length; ++q)
                    {
                        var order = new int[Palette.Length];
                        var value = new float[Palette.Length];
                        for (int p = 0; p < Palette.Length; ++p)
                        {
                            order[p] = p;
                            value[p] = PerCall(m, queries[q], Palette[p], l, type);
                        }
                        // Stable: equal values keep the lower index first.
                        Array.Sort(order, (x, y) => {
                            int byValue = m == Measure.Score ? value[y].CompareTo(value[x]) : value[x].CompareTo(value[y]);
                            return byValue != 0 ? byValue : x.CompareTo(y);
                        });
                        for (int j = 0; j < k; ++j)
                        {
                            Expect(got.Indices[q * k + j] == order[j], "query " + q + " rank " + j + ": index " +
                                   got.Indices[q * k + j] + ", per call " + order[j]);
                            Expect(Bits(got.Values[q * k + j]) == Bits(value[order[j]]), "query " + q + " value");
                        }
                    }
                    var output = new float[Palette.Length];
                    var one = RowsOf(new[] { queries[1] }, 0, 3);
                    Bulk.Compare(m, new Rows(one, 0, 0), RowsOf(Palette, 0, 3), output, null, l, type);
                    for (int p = 0; p < Palette.Length; ++p)
                        Expect(Bits(output[p]) == Bits(PerCall(m, queries[1], Palette[p], l, type)), "compare row " + p);
                });
            }
    }

    struct ColourCase
    {
        public string Text, Want, Words;  // Want: #rrggbb, or null for an error with these words
        public ColourCase(string text, string want, string words) { Text = text; Want = want; Words = words; }
    }

    // A JSON string literal, as the shared table writes its inputs.
    static string Json(string literal)
    {
        var text = new System.Text.StringBuilder();
        for (int i = 1; i < literal.Length - 1; ++i)
        {
            char ch = literal[i];
            if (ch != '\\') { text.Append(ch); continue; }
            ch = literal[++i];
            if (ch == 'u') { text.Append((char)System.Convert.ToInt32(literal.Substring(i + 1, 4), 16)); i += 4; }
            else text.Append(ch == 'n' ? '\n' : ch == 'r' ? '\r' : ch == 't' ? '\t' : ch == 'b' ? '\b' : ch == 'f' ? '\f' : ch);
        }
        return text.ToString();
    }

    // The colour rows of tests/colours.tsv, every interface's table; a few of
    // its rows where a checkout has no such file yet.
    static List<ColourCase> ColourCases()
    {
        var cases = new List<ColourCase>();
        var path = Path.Combine(root, "tests/colours.tsv");
        if (!File.Exists(path))
        {
            Console.WriteLine("tests/colours.tsv not found: a few rows of the grammar instead");
            foreach (var row in new[] { "\"#ff8800\"|#ff8800", "\" 255 ,\\t136, 0 \"|#ff8800", "\"#F80\"|#ff8800",
                                        "\"f80\"|not a colour", "\"#ff8800\\r\"|not a colour", "\"1,,3\"|not a colour",
                                        "\"256,0,0\"|above 255", "\"99999999999999999999,0,0\"|above 255" })
            {
                var parts = row.Split('|');
                bool ok = parts[1].StartsWith("#");
                cases.Add(new ColourCase(Json(parts[0]), ok ? parts[1] : null, ok ? null : parts[1]));
            }
            return cases;
        }
        foreach (var line in File.ReadAllLines(path))
        {
            var f = line.Split('\t');
            if (line.StartsWith("#") || f.Length < 3 || f[0] != "colour") continue;
            cases.Add(new ColourCase(Json(f[1]), f[2] == "error" ? null : f[2], f.Length > 3 ? f[3] : null));
        }
        return cases;
    }

    static void Grammar()
    {
        foreach (var row in ColourCases())
        {
            var r = row;
            Test("colour " + r.Text.Replace("\t", "\\t").Replace("\r", "\\r").Replace("\n", "\\n"), () => {
                Colour c;
                bool ok = Colour.TryParse(r.Text, out c);
                Expect(ok == (r.Want != null), ok ? "read as " + c : "refused");
                if (ok) Expect(c.ToString() == r.Want, "read as " + c + ", not " + r.Want);
                else
                    try { Colour.Parse(r.Text); Expect(false, "Parse accepted it"); }
                    catch (ArgumentException e) { Expect(e.ParamName == "text" && e.Message.Contains(r.Words), e.Message); }
            });
        }
    }

    static void Throws<E>(string name, string argument, Action call) where E : Exception
    {
        Test("refuses " + name, () => {
            try { call(); }
            catch (E e)
            {
                var arg = e as ArgumentException;
                Expect(argument == null || (arg != null && arg.ParamName == argument),
                       "named " + (arg == null ? "nothing" : arg.ParamName) + ", not " + argument + ": " + e.Message);
                return;
            }
            throw new Exception("no " + typeof(E).Name);
        });
    }

    static void Hostile()
    {
        var six = new byte[6];
        var two = new float[2];
        var rec = new ColorFeature[2];
        var many = new Colour[31];
        Throws<ArgumentNullException>("a null colour text", "text", () => Colour.Parse(null));
        Throws<ArgumentException>("31 alternatives", "alternatives", () => Colours.RgbDistance(default(Colour), default(Colour), many));
        Throws<ArgumentException>("31 alternatives in bulk", "alternatives", () => Bulk.Compare(Measure.Rgb, six, six, two, null, many));
        Throws<ArgumentOutOfRangeException>("a stride of 2", "stride", () => new Rows(six, 0, 2));
        Throws<ArgumentOutOfRangeException>("a negative offset", "offset", () => new Rows(six, -1));
        Throws<ArgumentOutOfRangeException>("an offset past the end", "offset", () => new Rows(six, 7));
        Throws<ArgumentNullException>("null rows", "bytes", () => new Rows(null));
        Throws<ArgumentNullException>("default rows", "a", () => Bulk.Compare(Measure.Rgb, default(Rows), six, two));
        Throws<ArgumentNullException>("a null output", "output", () => Bulk.Compare(Measure.Rgb, six, six, null));
        Throws<ArgumentException>("too few rows in a", "a", () => Bulk.Compare(Measure.Rgb, new byte[5], six, two));
        Throws<ArgumentException>("rows cut by the offset", "b", () => Bulk.Compare(Measure.Line, six, new Rows(six, 1), two));
        Throws<ArgumentException>("ratios of another length", "ratios", () => Bulk.Compare(Measure.Score, six, six, two, new float[3]));
        Throws<ArgumentOutOfRangeException>("an unknown measure", "measure", () => Bulk.Compare((Measure)7, six, six, two));
        Throws<ArgumentException>("inks not four a colour", "inks", () => Bulk.Inks(six, new float[6]));
        Throws<ArgumentException>("records for other rows", "b", () => Bulk.CompareRecords(Measure.Rgb, rec, new ColorFeature[3], two));
        Throws<ArgumentOutOfRangeException>("k of 0", "k", () => Bulk.Nearest(Measure.Rgb, six, six, 0));
        Throws<ArgumentOutOfRangeException>("k above the palette", "k", () => Bulk.Nearest(Measure.Rgb, six, six, 3));
        Throws<ArgumentException>("an empty palette", "palette", () => Bulk.Nearest(Measure.Rgb, six, new byte[0], 1));
        Throws<ArgumentException>("shortfall of another length", "shortfall", () => Bulk.Gray(two, two, two, new float[1]));
        Throws<ArgumentException>("levels for other rows", "level", () => Bulk.Gray(new float[3], two, two, two));
        Test("overlapping outputs: the library's message", () => {
            try { Bulk.Compare(Measure.Score, six, six, two, two); }
            catch (VarneloException e)
            {
                Expect(e.Status == 6 && e.Message.Length > 0 && !e.Message.StartsWith("unknown"), e.Status + ": " + e.Message);
                return;
            }
            Expect(false, "accepted");
        });
        Test("empty calls are fine", () => {
            Bulk.Compare(Measure.Rgb, new byte[0], new byte[0], new float[0]);
            Bulk.Inks(new byte[0], new float[0]);
            Expect(Bulk.Nearest(Measure.Rgb, new byte[0], six, 2).Indices.Length == 0, "no queries, no results");
        });
    }

    static void Idiomatic()
    {
        Test("library loaded by its own name", () => Expect(Native.fnVarnelo() == 42 && NativeBulk.varnelo_bulk_version() / 10000 == 1, "answers"));
        Test("colours as the raw calls give them", () => {
            var a = Colour.Parse("#ff8800");
            var b = Colour.Parse("10,200,30");
            var ra = Colours.Convert(a);
            var rb = Colours.Convert(b);
            Expect(ra.Red == 255 && ra.Green == 136 && ra.Blue == 0 && ra.MaxChannel == 255 && ra.Y == 1, "record");
            Expect(Bits(Colours.Convert(new Colour(0, 0, 0), false).K) == Bits(1f), "black");
            Expect(Bits(Colours.Convert(new Colour(255, 255, 255), false).C) == 0 &&
                   Bits(Colours.Convert(new Colour(255, 255, 255)).C) == Bits(0.004f), "the floor");
            var alts = Colours.List(new[] { b });
            float ratio;
            Expect(Bits(Colours.RgbDistance(a, b)) == Bits(Native.cmp_featLv2(&ra, &rb, null)), "rgb");
            Expect(Colours.RgbDistance(a, b, new[] { b }) == 0, "an alternative equal to b");
            Expect(Bits(Colours.LineDistance(a, b, new[] { b })) == Bits(Native.cmp_featLv3PointToLine(&ra, &rb, &alts)), "line");
            var cmyk = Colours.CompareCmyk(a, b, new[] { b }, 4);
            Expect(Bits(cmyk.Score) == Bits(Native.Cmp_FeatLv3CMYK(&ra, &rb, &alts, 4, &ratio)) &&
                   Bits(cmyk.InkRatio) == Bits(ratio), "cmyk");
            float level = 127.5f, reference = 0.25f;
            float shortfall = Native.Cmp_FeatLv3Gray(&level, &reference);
            var gray = Colours.Gray(127.5f, 0.25f);
            Expect(Bits(gray.Quotient) == Bits(level) && Bits(gray.Shortfall) == Bits(shortfall), "gray");
            Expect(float.IsPositiveInfinity(Colours.Gray(0, 0).Quotient), "a zero reference");
        });
#if VARNELO_SPAN
        Test("spans: the array results, slices read in place", () => {
            var rows = RowsOf(Palette, 1, 4);
            var spanOut = new float[Palette.Length + 2];
            var ratioOut = new float[Palette.Length + 2];
            int n = Palette.Length - 1;
            var alts = new[] { Palette[0], Palette[5], Palette[9] };
            var arrayOut = new float[n];
            var arrayRatio = new float[n];
            Bulk.Compare(Measure.Score, new Rows(rows, 1, 4), new Rows(rows, 5, 4), arrayOut, arrayRatio, alts, 0);
            Bulk.Compare(Measure.Score, new ReadOnlySpan<byte>(rows, 1, rows.Length - 1), 4,
                         new ReadOnlySpan<byte>(rows, 5, rows.Length - 5), 4, new Span<float>(spanOut, 1, n),
                         new Span<float>(ratioOut, 2, n), new ReadOnlySpan<Colour>(alts), 0);
            for (int i = 0; i < n; ++i)
                Expect(Bits(spanOut[1 + i]) == Bits(arrayOut[i]) && Bits(ratioOut[2 + i]) == Bits(arrayRatio[i]), "row " + i);
            Expect(spanOut[0] == 0 && spanOut[n + 1] == 0 && ratioOut[1] == 0, "wrote outside its slice");
            var inks = new float[4 * Palette.Length];
            var spanInks = new float[4 * Palette.Length];
            Bulk.Inks(new Rows(rows, 1, 4), inks);
            Bulk.Inks(new ReadOnlySpan<byte>(rows, 1, rows.Length - 1), 4, spanInks);
            for (int i = 0; i < inks.Length; ++i) Expect(Bits(inks[i]) == Bits(spanInks[i]), "inks " + i);
            var near = Bulk.Nearest(Measure.Line, rows, 4, RowsOf(Palette, 0, 3), 3, 2, new ReadOnlySpan<Colour>(alts));
            var nearArray = Bulk.Nearest(Measure.Line, new Rows(rows, 0, 4), RowsOf(Palette, 0, 3), 2, alts);
            for (int i = 0; i < near.Indices.Length; ++i)
                Expect(near.Indices[i] == nearArray.Indices[i] && Bits(near.Values[i]) == Bits(nearArray.Values[i]), "nearest " + i);
            Expect(Colours.RgbDistance(Palette[1], Palette[2], new ReadOnlySpan<Colour>(alts)) ==
                   Colours.RgbDistance(Palette[1], Palette[2], alts), "alternatives as a span");
        });
        Throws<ArgumentOutOfRangeException>("a span stride of 1", "aStride", () =>
            Bulk.Compare(Measure.Rgb, new byte[6], 1, new byte[6], 3, new float[2], default(Span<float>), default(ReadOnlySpan<Colour>)));
        Throws<ArgumentException>("a span too short", "b", () =>
            Bulk.Compare(Measure.Rgb, new byte[6], 3, new byte[5], 3, new float[2], default(Span<float>), default(ReadOnlySpan<Colour>)));
#endif
    }

    static int Main(string[] args)
    {
        root = args[0];
        string label = args.Length > 1 ? args[1] : "dotnet";
        Layouts();
        Grammar();
        Idiomatic();
        Hostile();
        NearestAndCompare();
        if (Environment.GetEnvironmentVariable("VARNELO_CORPUS") != "0")
        {
            var run = Corpus.Digests();
            Golden(run);
            BulkAgainstCalls(run);
        }
        Console.WriteLine(label + ": " + passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
