// SPDX-License-Identifier: MIT
// A colour as hosts write it, read by the grammar every interface reads
// (tests/colours.tsv holds its cases).
using System;

namespace Varnelo
{
    /// <summary>A red-green-blue colour, one byte a channel.</summary>
    public struct Colour : IEquatable<Colour>
    {
        public const string Forms = "#RRGGBB, #RGB, RRGGBB or R,G,B";

        public readonly byte Red, Green, Blue;

        public Colour(byte red, byte green, byte blue)
        {
            Red = red;
            Green = green;
            Blue = blue;
        }

        /// <summary>The PackedColor word 0xRRGGBB00 of an AltColorList.</summary>
        public uint Packed { get { return (uint)Red << 24 | (uint)Green << 16 | (uint)Blue << 8; } }

        /// <summary>
        /// Reads #RRGGBB, #RGB (each digit doubled), RRGGBB or R,G,B (decimal, 0 to 255 each);
        /// spaces and tabs may stand around the colour and around each comma.
        /// </summary>
        public static Colour Parse(string text)
        {
            if (text == null) throw new ArgumentNullException("text");
            string why;
            Colour colour;
            if (!TryParse(text, out colour, out why)) throw new ArgumentException(why, "text");
            return colour;
        }

        public static bool TryParse(string text, out Colour colour)
        {
            string why;
            return TryParse(text, out colour, out why);
        }

        static bool TryParse(string text, out Colour colour, out string why)
        {
            colour = default(Colour);
            why = null;
            if (text == null) return Bad("(null)", out why);
            var trimmed = Trim(text);
            return trimmed.IndexOf(',') >= 0 ? ParseTriple(trimmed, out colour, out why)
                                              : ParseHex(trimmed, out colour, out why);
        }

        static bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

        static string Trim(string text)
        {
            int start = 0, end = text.Length;
            while (start < end && IsBlank(text[start])) ++start;
            while (end > start && IsBlank(text[end - 1])) --end;
            return text.Substring(start, end - start);
        }

        static bool Bad(string text, out string why)
        {
            why = Quote(text) + " is not a colour (expected " + Forms + ")";
            return false;
        }

        // As the tool quotes: control characters escaped, at most 60 characters shown.
        static string Quote(string text)
        {
            const int limit = 60;
            var inner = new System.Text.StringBuilder();
            int used = 0;
            for (; used < text.Length; ++used)
            {
                char ch = text[used];
                string piece = ch == '\\' ? "\\\\" : ch == '\'' ? "\\'" : ch == '\t' ? "\\t" : ch == '\n' ? "\\n"
                             : ch == '\r' ? "\\r" : ch < 0x20 || ch == 0x7F ? "\\x" + ((int)ch).ToString("x2")
                             : ch.ToString();
                if (inner.Length + piece.Length > limit) break;
                inner.Append(piece);
            }
            var quoted = "'" + inner + "'";
            return used == text.Length ? quoted : quoted + "... (" + text.Length + " characters)";
        }

        static bool ParseTriple(string text, out Colour colour, out string why)
        {
            colour = default(Colour);
            why = null;
            var parts = text.Split(',');
            if (parts.Length != 3) return Bad(text, out why);
            var channel = new byte[3];
            for (int i = 0; i < 3; ++i)
            {
                var part = Trim(parts[i]);
                if (part.Length == 0) return Bad(text, out why);
                int value = 0;
                foreach (char ch in part)
                {
                    if (ch < '0' || ch > '9') return Bad(text, out why);
                    if (value <= 255) value = value * 10 + (ch - '0');
                }
                if (value > 255)
                {
                    why = "channel " + Quote(part) + " above 255 in colour " + Quote(text);
                    return false;
                }
                channel[i] = (byte)value;
            }
            colour = new Colour(channel[0], channel[1], channel[2]);
            return true;
        }

        static int HexValue(char ch)
        {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            return -1;
        }

        static bool ParseHex(string text, out Colour colour, out string why)
        {
            colour = default(Colour);
            why = null;
            bool hash = text.Length > 0 && text[0] == '#';
            var digits = hash ? text.Substring(1) : text;
            if (digits.Length != 6 && !(hash && digits.Length == 3)) return Bad(text, out why);
            var value = new int[digits.Length];
            for (int i = 0; i < digits.Length; ++i)
                if ((value[i] = HexValue(digits[i])) < 0) return Bad(text, out why);
            colour = digits.Length == 3
                ? new Colour((byte)(value[0] * 17), (byte)(value[1] * 17), (byte)(value[2] * 17))
                : new Colour((byte)(value[0] * 16 + value[1]), (byte)(value[2] * 16 + value[3]),
                             (byte)(value[4] * 16 + value[5]));
            return true;
        }

        public bool Equals(Colour other)
        {
            return Red == other.Red && Green == other.Green && Blue == other.Blue;
        }

        public override bool Equals(object obj) { return obj is Colour && Equals((Colour)obj); }

        public override int GetHashCode() { return (int)(Packed >> 8); }

        public override string ToString() { return "#" + (Packed >> 8).ToString("x6"); }
    }
}
