// SPDX-License-Identifier: MIT
// The C interface as it is: the two records byte for byte and the exports of
// both libraries, blittable, so calls pass pointers and copy nothing.
using System;
using System.Runtime.InteropServices;

namespace Varnelo
{
    /// <summary>One colour as ink fractions and colour bytes: the header's ColorFeature, 48 bytes.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 48)]
    public unsafe struct ColorFeature
    {
        [FieldOffset(0)] public float C;
        [FieldOffset(4)] public float M;
        [FieldOffset(8)] public float Y;
        [FieldOffset(12)] public float K;
        /// <summary>The host's; never read or written.</summary>
        [FieldOffset(16)] public fixed byte Reserved0[4];
        [FieldOffset(20)] public byte Blue;
        [FieldOffset(21)] public byte Green;
        [FieldOffset(22)] public byte Red;
        [FieldOffset(23)] public byte Reserved1;
        [FieldOffset(24)] public uint Reserved2;
        /// <summary>A comparison's own working value; never read from a host's record.</summary>
        [FieldOffset(28)] public float Best;
        [FieldOffset(32)] public fixed uint Reserved3[3];
        [FieldOffset(44)] public byte MaxChannel;
    }

    /// <summary>Colours that may stand in for the first colour of a comparison: the header's AltColorList, 128 bytes.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 128)]
    public unsafe struct AltColorList
    {
        /// <summary>The most colours a list holds.</summary>
        public const int MaxAlternatives = 30;

        /// <summary>The host's; never read.</summary>
        [FieldOffset(0)] public uint Header;
        /// <summary>Packed colours: red in bits 24-31, green 16-23, blue 8-15.</summary>
        [FieldOffset(4)] public fixed uint Colors[MaxAlternatives];
        /// <summary>Valid entries in Colors; above 30 reads as 30.</summary>
        [FieldOffset(124)] public byte Count;
    }

    /// <summary>The six exports of Varnelo.dll / libVarnelo.so.1, as the header declares them.</summary>
    public static unsafe class Native
    {
        internal const string Library = "Varnelo";

        static Native() { LibraryNames.Register(); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Rgb2Cmyk_Max(byte red, byte green, byte blue, ColorFeature* record, int clamp);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern float cmp_featLv2(ColorFeature* a, ColorFeature* b, AltColorList* list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern float cmp_featLv3PointToLine(ColorFeature* a, ColorFeature* b, AltColorList* list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern float Cmp_FeatLv3CMYK(ColorFeature* a, ColorFeature* b, AltColorList* list,
                                                   int compareType, float* inkRatio);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern float Cmp_FeatLv3Gray(float* gray, float* refDensity);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int fnVarnelo();
    }

    /// <summary>The exports of VarneloBulk.dll / libVarneloBulk.so.1; size_t is UIntPtr.</summary>
    public static unsafe class NativeBulk
    {
        internal const string Library = "VarneloBulk";

        public const int MeasureRgb = 0, MeasureLine = 1, MeasureScore = 2;

        static NativeBulk() { LibraryNames.Register(); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr varnelo_status_message(int status);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_bulk_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_convert(byte* rgb, UIntPtr stride, UIntPtr count, int clamp,
                                                 ColorFeature* records, uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_inks(byte* rgb, UIntPtr stride, UIntPtr count, int clamp, float* inks,
                                              uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_compare_rgb(int measure, int compareType, byte* a, UIntPtr aStride, byte* b,
                                                     UIntPtr bStride, UIntPtr count, int clamp, AltColorList* alts,
                                                     float* output, float* ratios, uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_compare_records(int measure, int compareType, ColorFeature* a,
                                                         UIntPtr aStride, ColorFeature* b, UIntPtr bStride,
                                                         UIntPtr count, AltColorList* alts, float* output,
                                                         float* ratios, uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_nearest_rgb(int measure, int compareType, byte* queries,
                                                     UIntPtr queryStride, UIntPtr queryCount, byte* palette,
                                                     UIntPtr paletteStride, UIntPtr paletteCount, int clamp,
                                                     AltColorList* alts, UIntPtr k, UIntPtr* indices, float* values,
                                                     uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_nearest_records(int measure, int compareType, ColorFeature* queries,
                                                         UIntPtr queryStride, UIntPtr queryCount,
                                                         ColorFeature* palette, UIntPtr paletteStride,
                                                         UIntPtr paletteCount, AltColorList* alts, UIntPtr k,
                                                         UIntPtr* indices, float* values, uint threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int varnelo_gray(float* gray, UIntPtr grayStride, float* refDensity,
                                              UIntPtr refStride, UIntPtr count, float* quotient, float* shortfall,
                                              uint threads);
    }
}
