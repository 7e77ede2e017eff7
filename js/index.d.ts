// SPDX-License-Identifier: MIT
// Varnelo for JavaScript: colour comparison in ink and in light, every result
// the library's single-precision value, bit for bit the same as the native
// library on every platform.

/** A colour: [red, green, blue] (integers 0 to 255), "#rrggbb" or "#rgb". */
export type Colour = readonly [number, number, number] | ArrayLike<number> | string;

/** Rows of colours: red, green, blue bytes, three per colour. */
export type Rows = Uint8Array | Uint8ClampedArray;

export interface AlternativesOption {
  /** Up to 30 colours that may stand in for A; the best value wins. */
  alternatives?: readonly Colour[];
}

export interface CmykOptions extends AlternativesOption {
  /**
   * The distance the ink ratio is scaled by: 0 rgb (default), 1 line,
   * 4 ink line; any other 32-bit integer scores the ratio alone.
   */
  type?: number;
  /** Convert A and B with the 0.004 floor on ink fractions (default true). */
  floor?: boolean;
}

export interface Inks {
  c: number;
  m: number;
  y: number;
  k: number;
  /** The largest of the three channels. */
  maxChannel: number;
}

export interface CmykResult {
  /** (1 - distance) * ratio, the best over A and the alternatives. */
  score: number;
  /** A's own ink ratio: the weakest of B's inks relative to A's. */
  ratio: number;
}

export interface GrayResult {
  /** The level's density (1 - level / 255) over the reference. */
  quotient: number;
  /** (1 - quotient) * 255. */
  shortfall: number;
}

/** The library's version, "MAJOR.MINOR.PATCH". */
export const version: string;
/** The most alternatives a comparison takes (30). */
export const maxAlternatives: number;

/** Ink fractions of a colour, black from the largest channel. */
export function convert(colour: Colour, options?: { floor?: boolean }): Inks;
/** Euclidean distance of the colour bytes, 0 to 1. */
export function rgbDistance(a: Colour, b: Colour, options?: AlternativesOption): number;
/** Distance of B from the line from black through A, 0 to 1. */
export function lineDistance(a: Colour, b: Colour, options?: AlternativesOption): number;
/** B's ink rated against A's. */
export function compareCmyk(a: Colour, b: Colour, options?: CmykOptions): CmykResult;
/** A gray level (0 black to 255 white) against a reference density. */
export function gray(level: number, reference: number): GrayResult;

/** Ink fractions c, m, y, k per colour, four floats each. */
export function convertMany(rgb: Rows, options?: { floor?: boolean }): Float32Array;
/**
 * Pairwise distances; either side may be one colour (a Colour or one row)
 * set against every row of the other.
 */
export function rgbDistanceMany(
  a: Rows | Colour,
  b: Rows | Colour,
  options?: AlternativesOption & { out?: Float32Array },
): Float32Array;
export function lineDistanceMany(
  a: Rows | Colour,
  b: Rows | Colour,
  options?: AlternativesOption & { out?: Float32Array },
): Float32Array;
export function compareCmykMany(
  a: Rows | Colour,
  b: Rows | Colour,
  options?: CmykOptions,
): { score: Float32Array; ratio: Float32Array };
/** Gray levels against references (one number for all, or one each). */
export function grayMany(
  levels: Float32Array,
  references: Float32Array | number,
): { quotient: Float32Array; shortfall: Float32Array };

export interface NearestOptions extends CmykOptions {
  /** How many palette colours per query, best first (default 1). */
  k?: number;
  /** "rgb" (default) or "line" distances, smallest first; "score", largest first. */
  measure?: 'rgb' | 'line' | 'score';
}

/**
 * The k best palette colours for each query: row q is indices[q * k + j]
 * and values[q * k + j], j < k, best first, ties to the lower index.
 */
export function nearest(
  queries: Rows | Colour,
  palette: Rows,
  options?: NearestOptions,
): { indices: Uint32Array; values: Float32Array };

/** Bytes of the module's memory: the most one call needed, never more. */
export function memoryBytes(): number;

declare const varnelo: {
  version: typeof version;
  maxAlternatives: typeof maxAlternatives;
  convert: typeof convert;
  rgbDistance: typeof rgbDistance;
  lineDistance: typeof lineDistance;
  compareCmyk: typeof compareCmyk;
  gray: typeof gray;
  convertMany: typeof convertMany;
  rgbDistanceMany: typeof rgbDistanceMany;
  lineDistanceMany: typeof lineDistanceMany;
  compareCmykMany: typeof compareCmykMany;
  grayMany: typeof grayMany;
  nearest: typeof nearest;
  memoryBytes: typeof memoryBytes;
};
export default varnelo;
