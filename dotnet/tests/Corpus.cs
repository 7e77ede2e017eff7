// SPDX-License-Identifier: MIT
// The golden corpus through the binding: the cases come from the generator
// (libvarnelo_corpus_cases, built from tests/corpus), the calls go through
// Native, and every result bit is digested as the native harness does.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Varnelo;

[StructLayout(LayoutKind.Explicit, Size = 304)]
unsafe struct CorpusCase
{
    [FieldOffset(0)] public fixed uint Wide[3];
    [FieldOffset(12)] public int Clamp;
    [FieldOffset(16)] public fixed byte Prefill[48];
    [FieldOffset(64)] public ColorFeature A;
    [FieldOffset(112)] public ColorFeature B;
    [FieldOffset(160)] public byte ConvertA;
    [FieldOffset(161)] public byte ConvertB;
    [FieldOffset(162)] public byte HasList;
    [FieldOffset(164)] public AltColorList List;
    [FieldOffset(292)] public int CompareType;
    [FieldOffset(296)] public uint Gray;
    [FieldOffset(300)] public uint RefDensity;
}

// FNV-1a, 64 bits, over little-endian bytes.
struct Digest
{
    ulong h;
    public static Digest Start() { return new Digest { h = 0xCBF29CE484222325UL }; }
    public void Byte(byte b) { h = unchecked((h ^ b) * 0x100000001B3UL); }
    public void Word(uint w) { for (int i = 0; i < 32; i += 8) Byte((byte)(w >> i)); }
    public unsafe void Record(ColorFeature f)
    {
        var p = (byte*)&f;
        for (int i = 0; i < sizeof(ColorFeature); ++i) Byte(p[i]);
    }
    public string Hex { get { return h.ToString("x16"); } }
}

static unsafe class Corpus
{
    [DllImport("varnelo_corpus_cases", CallingConvention = CallingConvention.Cdecl)]
    static extern uint corpus_cases();
    [DllImport("varnelo_corpus_cases", CallingConvention = CallingConvention.Cdecl)]
    static extern void corpus_case(uint index, CorpusCase* k);
    // Hosts holding wider channel values pass them as they are.  By the file's
    // own name: the binding's name mapping is the binding's, not this program's.
    [DllImport("libVarnelo.so.1", EntryPoint = "Rgb2Cmyk_Max", CallingConvention = CallingConvention.Cdecl)]
    static extern void ConvertWide(uint red, uint green, uint blue, ColorFeature* record, int clamp);

    static readonly string[] Names = { "Rgb2Cmyk_Max", "cmp_featLv2", "cmp_featLv3PointToLine",
                                       "Cmp_FeatLv3CMYK", "Cmp_FeatLv3Gray", "fnVarnelo" };
    static readonly int[] FixedTypes = { 0, 1, 4 };

    static uint Bits(float f) { return *(uint*)&f; }
    static float Float(uint u) { return *(float*)&u; }

    // The digests' text, and the per-call results the bulk checks compare with.
    public sealed class Run
    {
        public string Text;
        public CorpusCase[] Cases;
        public ColorFeature[] A, B;
        public uint[] Lv2Alone, LineAlone, GrayResult, GrayOut;
        public uint[][] ScoreAlone = new uint[3][], RatioAlone = new uint[3][];
        public ColorFeature[] Plain, Floored;
    }

    public static Run Digests()
    {
        uint cases = corpus_cases();
        var run = new Run { Cases = new CorpusCase[cases], A = new ColorFeature[cases], B = new ColorFeature[cases],
                            Lv2Alone = new uint[cases], LineAlone = new uint[cases], GrayResult = new uint[cases],
                            GrayOut = new uint[cases], Plain = new ColorFeature[cases], Floored = new ColorFeature[cases] };
        for (int t = 0; t < 3; ++t) { run.ScoreAlone[t] = new uint[cases]; run.RatioAlone[t] = new uint[cases]; }
        var d = new Digest[6];
        for (int e = 0; e < 6; ++e) d[e] = Digest.Start();
        for (uint i = 0; i < cases; ++i)
        {
            CorpusCase k;
            corpus_case(i, &k);
            if (k.ConvertA != 0) Native.Rgb2Cmyk_Max(k.A.Red, k.A.Green, k.A.Blue, &k.A, k.ConvertA - 1);
            if (k.ConvertB != 0) Native.Rgb2Cmyk_Max(k.B.Red, k.B.Green, k.B.Blue, &k.B, k.ConvertB - 1);
            run.Cases[i] = k;
            run.A[i] = k.A;
            run.B[i] = k.B;

            ColorFeature plain, clamped, wide;
            plain = clamped = wide = *(ColorFeature*)k.Prefill;
            byte r = (byte)k.Wide[0], g = (byte)k.Wide[1], b = (byte)k.Wide[2];
            Native.Rgb2Cmyk_Max(r, g, b, &plain, 0);
            Native.Rgb2Cmyk_Max(r, g, b, &clamped, k.Clamp);
            ConvertWide(k.Wide[0], k.Wide[1], k.Wide[2], &wide, k.Clamp);
            d[0].Record(plain);
            d[0].Record(clamped);
            d[0].Record(wide);
            run.Plain[i] = plain;
            run.Floored[i] = clamped;

            AltColorList* list = k.HasList != 0 ? &k.List : null;
            d[1].Word(Bits(Native.cmp_featLv2(&k.A, &k.B, list)));
            d[1].Word(run.Lv2Alone[i] = Bits(Native.cmp_featLv2(&k.A, &k.B, null)));
            d[2].Word(Bits(Native.cmp_featLv3PointToLine(&k.A, &k.B, list)));
            d[2].Word(run.LineAlone[i] = Bits(Native.cmp_featLv3PointToLine(&k.A, &k.B, null)));

            float ratio;
            d[3].Word(Bits(Native.Cmp_FeatLv3CMYK(&k.A, &k.B, list, k.CompareType, &ratio)));
            d[3].Word(Bits(ratio));
            for (int t = 0; t < 4; ++t)
            {
                uint score = Bits(Native.Cmp_FeatLv3CMYK(&k.A, &k.B, null, t < 3 ? FixedTypes[t] : k.CompareType,
                                                         &ratio));
                d[3].Word(score);
                d[3].Word(Bits(ratio));
                if (t < 3) { run.ScoreAlone[t][i] = score; run.RatioAlone[t][i] = Bits(ratio); }
            }

            float gray = Float(k.Gray), reference = Float(k.RefDensity);
            d[4].Word(run.GrayResult[i] = Bits(Native.Cmp_FeatLv3Gray(&gray, &reference)));
            d[4].Word(run.GrayOut[i] = Bits(gray));
            d[5].Word((uint)Native.fnVarnelo());
        }
        var text = new StringBuilder("cases " + cases + "\n");
        for (int e = 0; e < 6; ++e) text.Append(Names[e].PadRight(22) + " " + d[e].Hex + "\n");
        run.Text = text.ToString();
        return run;
    }

    // The expected digests without their '#' comment lines and carriage returns.
    public static string Expected(string path)
    {
        var text = new StringBuilder();
        foreach (var line in File.ReadAllText(path).Replace("\r", "").Split('\n'))
            if (line.Length > 0 && line[0] != '#') text.Append(line + "\n");
        return text.ToString();
    }
}
