// SPDX-License-Identifier: MIT
// The bulk library over the caller's arrays (and spans), pinned in place:
// nothing is copied.  Arguments are checked here first, so that a wrong one
// is named; what the library still refuses raises its own message.
using System;
using System.Runtime.InteropServices;

namespace Varnelo
{
    public enum Measure { Rgb = NativeBulk.MeasureRgb, Line = NativeBulk.MeasureLine, Score = NativeBulk.MeasureScore }

    /// <summary>A status code of the bulk library, with its message.</summary>
    public class VarneloException : Exception
    {
        public readonly int Status;
        public VarneloException(int status) : base(StatusMessage(status)) { Status = status; }

        static string StatusMessage(int status)
        {
            return Marshal.PtrToStringAnsi(NativeBulk.varnelo_status_message(status));
        }
    }

    /// <summary>
    /// RGB rows in a byte array: row i at Offset + i * Stride, three bytes red, green, blue.
    /// Stride 3 is packed, 4 reads RGBA; 0 repeats the first row.
    /// </summary>
    public struct Rows
    {
        public readonly byte[] Bytes;
        public readonly int Offset, Stride;

        public Rows(byte[] bytes, int offset = 0, int stride = 3)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            if (offset < 0 || offset > bytes.Length)
                throw new ArgumentOutOfRangeException("offset", "offset " + offset + " outside the " + bytes.Length + " bytes");
            Bulk.CheckStride("stride", stride);
            Bytes = bytes;
            Offset = offset;
            Stride = stride;
        }

        public static implicit operator Rows(byte[] packed) { return new Rows(packed); }

        /// <summary>The rows that fit (one where the stride is 0).</summary>
        public int Count { get { return Bulk.RowsIn(Bytes == null ? 0 : Bytes.Length - Offset, Stride); } }
    }

    public sealed class NearestResult
    {
        /// <summary>Row q of k entries, best first: palette indices and their values.</summary>
        public readonly int[] Indices;
        public readonly float[] Values;
        internal NearestResult(int[] indices, float[] values) { Indices = indices; Values = values; }
    }

    public static unsafe class Bulk
    {
        /// <summary>Ink fractions c, m, y, k of inks.Length / 4 rows.</summary>
        public static void Inks(Rows rgb, float[] inks, bool floor = true, uint threads = 0)
        {
            NotNull("rgb", rgb.Bytes);
            NotNull("inks", inks);
            fixed (byte* p = rgb.Bytes)
            fixed (float* o = inks)
                Inks(p + rgb.Offset, rgb.Bytes.Length - rgb.Offset, rgb.Stride, o, inks.Length, floor, threads);
        }

        /// <summary>records.Length rows into records, as Rgb2Cmyk_Max fills them (other bytes 0).</summary>
        public static void Convert(Rows rgb, ColorFeature[] records, bool floor = true, uint threads = 0)
        {
            NotNull("rgb", rgb.Bytes);
            NotNull("records", records);
            fixed (byte* p = rgb.Bytes)
            fixed (ColorFeature* o = records)
                Convert(p + rgb.Offset, rgb.Bytes.Length - rgb.Offset, rgb.Stride, o, records.Length, floor, threads);
        }

        /// <summary>output[i] = the measure of b's row i against a's; ratios (or null) gets the ink ratios of Measure.Score.</summary>
        public static void Compare(Measure measure, Rows a, Rows b, float[] output, float[] ratios = null,
                                   Colour[] alternatives = null, int compareType = Colours.DefaultCompareType,
                                   bool floor = true, uint threads = 0)
        {
            NotNull("a", a.Bytes);
            NotNull("b", b.Bytes);
            NotNull("output", output);
            var list = Colours.List(alternatives);
            fixed (byte* pa = a.Bytes)
            fixed (byte* pb = b.Bytes)
            fixed (float* o = output)
            fixed (float* r = ratios)
                Compare(measure, pa + a.Offset, a.Bytes.Length - a.Offset, a.Stride, pb + b.Offset,
                        b.Bytes.Length - b.Offset, b.Stride, o, output.Length, r, ratios == null ? -1 : ratios.Length,
                        alternatives == null ? null : &list, compareType, floor, threads);
        }

        /// <summary>As Compare, on records; an array of one record stands for every row.</summary>
        public static void CompareRecords(Measure measure, ColorFeature[] a, ColorFeature[] b, float[] output,
                                          float[] ratios = null, Colour[] alternatives = null,
                                          int compareType = Colours.DefaultCompareType, uint threads = 0)
        {
            NotNull("a", a);
            NotNull("b", b);
            NotNull("output", output);
            var list = Colours.List(alternatives);
            fixed (ColorFeature* pa = a)
            fixed (ColorFeature* pb = b)
            fixed (float* o = output)
            fixed (float* r = ratios)
                CompareRecords(measure, pa, a.Length, pb, b.Length, o, output.Length, r,
                               ratios == null ? -1 : ratios.Length, alternatives == null ? null : &list,
                               compareType, threads);
        }

        /// <summary>The k best palette rows for every query row: least distance, or greatest score.</summary>
        public static NearestResult Nearest(Measure measure, Rows queries, Rows palette, int k,
                                            Colour[] alternatives = null, int compareType = Colours.DefaultCompareType,
                                            bool floor = true, uint threads = 0)
        {
            NotNull("queries", queries.Bytes);
            NotNull("palette", palette.Bytes);
            var list = Colours.List(alternatives);
            fixed (byte* q = queries.Bytes)
            fixed (byte* p = palette.Bytes)
                return Nearest(measure, q + queries.Offset, queries.Count, queries.Stride, p + palette.Offset,
                               palette.Count, palette.Stride, k, alternatives == null ? null : &list,
                               compareType, floor, threads);
        }

        /// <summary>Cmp_FeatLv3Gray over arrays; a level or reference array of one value serves every row.</summary>
        public static void Gray(float[] level, float[] reference, float[] quotient, float[] shortfall, uint threads = 0)
        {
            NotNull("level", level);
            NotNull("reference", reference);
            NotNull("quotient", quotient);
            NotNull("shortfall", shortfall);
            fixed (float* g = level)
            fixed (float* r = reference)
            fixed (float* q = quotient)
            fixed (float* s = shortfall)
                Gray(g, level.Length, r, reference.Length, q, quotient.Length, s, shortfall.Length, threads);
        }

#if VARNELO_SPAN
        public static void Inks(ReadOnlySpan<byte> rgb, int stride, Span<float> inks, bool floor = true, uint threads = 0)
        {
            CheckStride("stride", stride);
            fixed (byte* p = &MemoryMarshal.GetReference(rgb))
            fixed (float* o = &MemoryMarshal.GetReference(inks))
                Inks(p, rgb.Length, stride, o, inks.Length, floor, threads);
        }

        public static void Convert(ReadOnlySpan<byte> rgb, int stride, Span<ColorFeature> records, bool floor = true,
                                   uint threads = 0)
        {
            CheckStride("stride", stride);
            fixed (byte* p = &MemoryMarshal.GetReference(rgb))
            fixed (ColorFeature* o = &MemoryMarshal.GetReference(records))
                Convert(p, rgb.Length, stride, o, records.Length, floor, threads);
        }

        /// <summary>As the array form; an empty ratios span asks for none.</summary>
        public static void Compare(Measure measure, ReadOnlySpan<byte> a, int aStride, ReadOnlySpan<byte> b, int bStride,
                                   Span<float> output, Span<float> ratios, ReadOnlySpan<Colour> alternatives,
                                   int compareType = Colours.DefaultCompareType, bool floor = true, uint threads = 0)
        {
            CheckStride("aStride", aStride);
            CheckStride("bStride", bStride);
            var list = Colours.List(alternatives);
            fixed (byte* pa = &MemoryMarshal.GetReference(a))
            fixed (byte* pb = &MemoryMarshal.GetReference(b))
            fixed (float* o = &MemoryMarshal.GetReference(output))
            fixed (float* r = &MemoryMarshal.GetReference(ratios))
                Compare(measure, pa, a.Length, aStride, pb, b.Length, bStride, o, output.Length, r,
                        ratios.Length == 0 ? -1 : ratios.Length, alternatives.Length == 0 ? null : &list,
                        compareType, floor, threads);
        }

        public static NearestResult Nearest(Measure measure, ReadOnlySpan<byte> queries, int queryStride,
                                            ReadOnlySpan<byte> palette, int paletteStride, int k,
                                            ReadOnlySpan<Colour> alternatives,
                                            int compareType = Colours.DefaultCompareType, bool floor = true,
                                            uint threads = 0)
        {
            CheckStride("queryStride", queryStride);
            CheckStride("paletteStride", paletteStride);
            var list = Colours.List(alternatives);
            fixed (byte* q = &MemoryMarshal.GetReference(queries))
            fixed (byte* p = &MemoryMarshal.GetReference(palette))
                return Nearest(measure, q, RowsIn(queries.Length, queryStride), queryStride, p,
                               RowsIn(palette.Length, paletteStride), paletteStride, k,
                               alternatives.Length == 0 ? null : &list, compareType, floor, threads);
        }
#endif

        internal static void CheckStride(string name, int stride)
        {
            if (stride != 0 && stride < 3)
                throw new ArgumentOutOfRangeException(name, name + " " + stride + ": 0 (one row for all) or at least 3 (a row)");
        }

        internal static int RowsIn(int bytes, int stride)
        {
            if (bytes < 3) return 0;
            return stride == 0 ? 1 : (bytes - 3) / stride + 1;
        }

        static void NotNull(string name, object value)
        {
            if (value == null) throw new ArgumentNullException(name);
        }

        static UIntPtr Size(long n) { return new UIntPtr((ulong)n); }

        // count rows of `stride` bytes fit in `bytes`, or a stride of 0 repeats one.
        static void CheckRows(string name, int bytes, int stride, long count)
        {
            if (count == 0) return;
            long needed = stride == 0 ? 3 : (count - 1) * stride + 3;
            if (bytes < needed)
                throw new ArgumentException(name + ": " + count + " rows of stride " + stride + " need " + needed +
                                            " bytes, not " + bytes, name);
        }

        static UIntPtr RecordStride(string name, int length, long count)
        {
            if (length == 1) return UIntPtr.Zero;
            if (length != count)
                throw new ArgumentException(name + ": " + length + " records for " + count + " rows (1 serves all)", name);
            return Size(sizeof(ColorFeature));
        }

        static void CheckRatios(float* ratios, int ratiosLength, long count)
        {
            if (ratiosLength >= 0 && ratiosLength != count)
                throw new ArgumentException("ratios: " + ratiosLength + " values for " + count + " rows", "ratios");
        }

        static void Check(int status)
        {
            if (status != 0) throw new VarneloException(status);
        }

        static void Inks(byte* rgb, int bytes, int stride, float* inks, int inksLength, bool floor, uint threads)
        {
            if (inksLength % 4 != 0)
                throw new ArgumentException("inks: " + inksLength + " floats, not four per colour", "inks");
            CheckRows("rgb", bytes, stride, inksLength / 4);
            Check(NativeBulk.varnelo_inks(rgb, Size(stride), Size(inksLength / 4), floor ? 1 : 0, inks, threads));
        }

        static void Convert(byte* rgb, int bytes, int stride, ColorFeature* records, int count, bool floor, uint threads)
        {
            CheckRows("rgb", bytes, stride, count);
            Check(NativeBulk.varnelo_convert(rgb, Size(stride), Size(count), floor ? 1 : 0, records, threads));
        }

        static int MeasureOf(Measure measure)
        {
            if (measure != Measure.Rgb && measure != Measure.Line && measure != Measure.Score)
                throw new ArgumentOutOfRangeException("measure", "measure " + (int)measure + ": Rgb, Line or Score");
            return (int)measure;
        }

        static void Compare(Measure measure, byte* a, int aBytes, int aStride, byte* b, int bBytes, int bStride,
                            float* output, int count, float* ratios, int ratiosLength, AltColorList* list,
                            int compareType, bool floor, uint threads)
        {
            int m = MeasureOf(measure);
            CheckRows("a", aBytes, aStride, count);
            CheckRows("b", bBytes, bStride, count);
            CheckRatios(ratios, ratiosLength, count);
            Check(NativeBulk.varnelo_compare_rgb(m, compareType, a, Size(aStride), b, Size(bStride), Size(count),
                                                 floor ? 1 : 0, list, output, ratios, threads));
        }

        static void CompareRecords(Measure measure, ColorFeature* a, int aLength, ColorFeature* b, int bLength,
                                   float* output, int count, float* ratios, int ratiosLength, AltColorList* list,
                                   int compareType, uint threads)
        {
            int m = MeasureOf(measure);
            var aStride = RecordStride("a", aLength, count);
            var bStride = RecordStride("b", bLength, count);
            CheckRatios(ratios, ratiosLength, count);
            Check(NativeBulk.varnelo_compare_records(m, compareType, a, aStride, b, bStride, Size(count), list,
                                                     output, ratios, threads));
        }

        static NearestResult Nearest(Measure measure, byte* queries, int queryCount, int queryStride, byte* palette,
                                     int paletteCount, int paletteStride, int k, AltColorList* list,
                                     int compareType, bool floor, uint threads)
        {
            int m = MeasureOf(measure);
            if (paletteCount == 0) throw new ArgumentException("palette: no colours", "palette");
            if (k < 1 || k > paletteCount)
                throw new ArgumentOutOfRangeException("k", "k " + k + ": 1 to the palette's " + paletteCount + " colours");
            long n = (long)queryCount * k;
            // size_t indices: the library's width, narrowed after (a palette is indexed by int here).
            var wide = new UIntPtr[n];
            var values = new float[n];
            fixed (UIntPtr* i = wide)
            fixed (float* v = values)
                Check(NativeBulk.varnelo_nearest_rgb(m, compareType, queries, Size(queryStride), Size(queryCount),
                                                     palette, Size(paletteStride), Size(paletteCount), floor ? 1 : 0,
                                                     list, Size(k), i, v, threads));
            var indices = new int[n];
            for (long j = 0; j < n; ++j) indices[j] = (int)wide[j].ToUInt64();
            return new NearestResult(indices, values);
        }

        static void Gray(float* level, int levelLength, float* reference, int referenceLength, float* quotient,
                         int count, float* shortfall, int shortfallLength, uint threads)
        {
            if (shortfallLength != count)
                throw new ArgumentException("shortfall: " + shortfallLength + " values, quotient " + count, "shortfall");
            var levelStride = FloatStride("level", levelLength, count);
            var referenceStride = FloatStride("reference", referenceLength, count);
            Check(NativeBulk.varnelo_gray(level, levelStride, reference, referenceStride, Size(count), quotient,
                                          shortfall, threads));
        }

        static UIntPtr FloatStride(string name, int length, long count)
        {
            if (length == 1) return UIntPtr.Zero;
            if (length != count)
                throw new ArgumentException(name + ": " + length + " values for " + count + " rows (1 serves all)", name);
            return Size(sizeof(float));
        }
    }
}
