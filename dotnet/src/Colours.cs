// SPDX-License-Identifier: MIT
// The comparisons on colours, records made as hosts make them (with the
// floor), alternatives given as colours.
using System;

namespace Varnelo
{
    public struct CmykResult
    {
        public readonly float Score, InkRatio;
        public CmykResult(float score, float inkRatio) { Score = score; InkRatio = inkRatio; }
    }

    public struct GrayResult
    {
        public readonly float Quotient, Shortfall;
        public GrayResult(float quotient, float shortfall) { Quotient = quotient; Shortfall = shortfall; }
    }

    public static unsafe class Colours
    {
        /// <summary>The comparisons' compare type unless one is given: the line distance.</summary>
        public const int DefaultCompareType = 1;

        /// <summary>Rgb2Cmyk_Max into a zeroed record; floor raises fractions below 0.004 to 0.004.</summary>
        public static ColorFeature Convert(Colour colour, bool floor = true)
        {
            var record = default(ColorFeature);
            Native.Rgb2Cmyk_Max(colour.Red, colour.Green, colour.Blue, &record, floor ? 1 : 0);
            return record;
        }

        /// <summary>cmp_featLv2: the scaled RGB distance of b from a (or the nearest alternative), 0 to 1.</summary>
        public static float RgbDistance(Colour a, Colour b, Colour[] alternatives = null)
        {
            var list = List(alternatives);
            return Distance(a, b, &list, false);
        }

        /// <summary>cmp_featLv3PointToLine: b's distance from the line from black through a, 0 to 1.</summary>
        public static float LineDistance(Colour a, Colour b, Colour[] alternatives = null)
        {
            var list = List(alternatives);
            return Distance(a, b, &list, true);
        }

        /// <summary>Cmp_FeatLv3CMYK: the score of b's ink against a's and a's own ink ratio.</summary>
        public static CmykResult CompareCmyk(Colour a, Colour b, Colour[] alternatives = null,
                                             int compareType = DefaultCompareType)
        {
            var list = List(alternatives);
            return Cmyk(a, b, &list, compareType);
        }

#if VARNELO_SPAN
        public static float RgbDistance(Colour a, Colour b, ReadOnlySpan<Colour> alternatives)
        {
            var list = List(alternatives);
            return Distance(a, b, &list, false);
        }

        public static float LineDistance(Colour a, Colour b, ReadOnlySpan<Colour> alternatives)
        {
            var list = List(alternatives);
            return Distance(a, b, &list, true);
        }

        public static CmykResult CompareCmyk(Colour a, Colour b, ReadOnlySpan<Colour> alternatives,
                                             int compareType = DefaultCompareType)
        {
            var list = List(alternatives);
            return Cmyk(a, b, &list, compareType);
        }

        /// <summary>An AltColorList of at most 30 colours.</summary>
        public static AltColorList List(ReadOnlySpan<Colour> alternatives)
        {
            if (alternatives.Length > AltColorList.MaxAlternatives)
                throw TooMany(alternatives.Length);
            var list = default(AltColorList);
            for (int i = 0; i < alternatives.Length; ++i) list.Colors[i] = alternatives[i].Packed;
            list.Count = (byte)alternatives.Length;
            return list;
        }
#endif

        /// <summary>An AltColorList of at most 30 colours; null is the empty list.</summary>
        public static AltColorList List(Colour[] alternatives)
        {
            var list = default(AltColorList);
            if (alternatives == null) return list;
            if (alternatives.Length > AltColorList.MaxAlternatives) throw TooMany(alternatives.Length);
            for (int i = 0; i < alternatives.Length; ++i) list.Colors[i] = alternatives[i].Packed;
            list.Count = (byte)alternatives.Length;
            return list;
        }

        /// <summary>Cmp_FeatLv3Gray: the density 1 - level / 255 over the reference, and (1 - quotient) * 255.</summary>
        public static GrayResult Gray(float level, float reference)
        {
            float shortfall = Native.Cmp_FeatLv3Gray(&level, &reference);
            return new GrayResult(level, shortfall);
        }

        static ArgumentException TooMany(int count)
        {
            return new ArgumentException("alternatives: " + count + " colours, at most " +
                                         AltColorList.MaxAlternatives, "alternatives");
        }

        static float Distance(Colour a, Colour b, AltColorList* list, bool line)
        {
            var ra = Convert(a);
            var rb = Convert(b);
            return line ? Native.cmp_featLv3PointToLine(&ra, &rb, list) : Native.cmp_featLv2(&ra, &rb, list);
        }

        static CmykResult Cmyk(Colour a, Colour b, AltColorList* list, int compareType)
        {
            var ra = Convert(a);
            var rb = Convert(b);
            float ratio;
            float score = Native.Cmp_FeatLv3CMYK(&ra, &rb, list, compareType, &ratio);
            return new CmykResult(score, ratio);
        }
    }
}
