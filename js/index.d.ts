// SPDX-License-Identifier: MIT
// Varnelo for JavaScript: colour comparison in ink and in light, every result
// the library's single-precision value, bit for bit the same as the native
// library on every platform.

/**
 * A colour: [red, green, blue] (integers 0 to 255), or text: "#rrggbb",
 * "#rgb", "rrggbb" or "r,g,b" (docs/colours.md of the sources).
 */
export type Colour = readonly [number, number, number] | ArrayLike<number> | string;

/** Rows of colours: red, green, blue bytes, three per colour. */
export type Rows = Uint8Array | Uint8ClampedArray;

export interface AlternativesOption {
  /** Up to 30 colours that may stand in for A; the best value wins. */
  alternatives?: readonly Colour[];
}

export interface CmykOptions extends AlternativesOption {
  /**
   * The distance the ink ratio is scaled by: 0 rgb, 1 line (default),
   * 4 ink line; any other 32-bit integer scores the ratio alone.
   */
  compareType?: number;
  /** @deprecated The name of compareType in 1.0 (whose default was 0). */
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

/** A measure, as data/measures.tsv of the sources lists it. */
export interface Measure {
  /** rgb, line, score0, score1, score2 or score4. */
  readonly name: MeasureName;
  /** The bulk measure: 0 rgb distance, 1 line distance, 2 score. */
  readonly measure: number;
  /** The compare type of a score; 0 where not read. */
  readonly compareType: number;
  /** True for scores; a distance is smaller for better. */
  readonly largerIsBetter: boolean;
  /** Reads red, green and blue, which colours known by their inks alone lack. */
  readonly needsColourBytes: boolean;
  readonly description: string;
}
export type MeasureName = 'rgb' | 'line' | 'score0' | 'score1' | 'score2' | 'score4';
/** Every measure, in the table's order. */
export const measures: readonly Measure[];

/**
 * [red, green, blue] of a colour; text that is not one throws a TypeError
 * (RangeError for a channel above 255) whose message starts with `name`.
 */
export function parseColour(colour: Colour, name?: string): [number, number, number];

/** Ink fractions of a colour, black from the largest channel. */
export function convert(colour: Colour, options?: { floor?: boolean }): Inks;
/** Euclidean distance of the colour bytes, 0 to 1. */
export function rgbDistance(a: Colour, b: Colour, options?: AlternativesOption): number;
/** Distance of B from the line from black through A, 0 to 1. */
export function lineDistance(a: Colour, b: Colour, options?: AlternativesOption): number;
/** B's ink rated against A's. */
export function compareCmyk(a: Colour, b: Colour, options?: CmykOptions): CmykResult;
/** A gray level (0 black to 255 white; others throw) against a reference density. */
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

export interface NearestOptions extends AlternativesOption {
  /** How many palette colours per query, best first (default 1). */
  k?: number;
  /**
   * "rgb" (default) or "line" distances, smallest first; the scores
   * "score0" to "score4" (their compare type in the name), largest first.
   * 1.0's "score" with a separate type still works, deprecated.
   */
  measure?: MeasureName | 'score';
  /** Convert queries and palette with the 0.004 floor (default true). */
  floor?: boolean;
  /** @deprecated With measure "score": 1.0's compare type (default 0). */
  type?: number;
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

/**
 * A palette indexed once in the module's memory, for many searches: each
 * gives what nearest(queries, its colours, options) gives, bit for bit.
 * dispose() frees it now (a collected palette is freed too, later); any use
 * after that throws an Error.
 */
export class Palette {
  /**
   * colours: RGB rows, or an array of colours; at least one.  floor (default
   * true) is the floor every search converts with.
   */
  constructor(colours: Rows | readonly Colour[], options?: { floor?: boolean });
  /** The number of colours. */
  readonly size: number;
  /** The k best of the palette's colours for each query, as nearest gives them. */
  nearest(
    queries: Rows | Colour,
    options?: Omit<NearestOptions, 'measure' | 'floor' | 'type'> & { measure?: MeasureName },
  ): { indices: Uint32Array; values: Float32Array };
  /** Frees the module's memory it takes; again does nothing. */
  dispose(): void;
}

/** Bytes of the module's memory: what kept palettes take and the most one call needed. */
export function memoryBytes(): number;

declare const varnelo: {
  version: typeof version;
  maxAlternatives: typeof maxAlternatives;
  measures: typeof measures;
  parseColour: typeof parseColour;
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
  Palette: typeof Palette;
  memoryBytes: typeof memoryBytes;
};
export default varnelo;
