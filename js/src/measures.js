// SPDX-License-Identifier: MIT
import { fail } from './colour.js';

// The measures, as data/measures.tsv lists them (the package's tests hold
// this copy to the file): name, bulk measure, compare type (0 where not
// read), larger is better, needs colour bytes, description.
export const measures = Object.freeze([
  ['rgb', 0, 0, false, true, 'RGB distance (cmp_featLv2), 0 same to 1 far'],
  ['line', 1, 0, false, true, 'distance from the line from black through A (cmp_featLv3PointToLine), 0 to 1'],
  ['score0', 2, 0, true, true, 'ink ratio x (1 - RGB distance) (Cmp_FeatLv3CMYK type 0)'],
  ['score1', 2, 1, true, true, 'ink ratio x (1 - line distance) (Cmp_FeatLv3CMYK type 1)'],
  ['score2', 2, 2, true, false, 'ink ratio alone (Cmp_FeatLv3CMYK type 2)'],
  ['score4', 2, 4, true, false, 'ink ratio x (1 - ink-line distance) (Cmp_FeatLv3CMYK type 4)'],
].map(([name, measure, compareType, largerIsBetter, needsColourBytes, description]) =>
  Object.freeze({ name, measure, compareType, largerIsBetter, needsColourBytes, description })));

export const MEASURE = Object.freeze({ rgb: 0, line: 1, score: 2 });

export const DEFAULT_MEASURE = 'rgb';

// The measure the option `measure` names (DEFAULT_MEASURE if not given).
export function measureOption(value) {
  const name = value === undefined ? DEFAULT_MEASURE : value;
  const found = measures.find((m) => m.name === name);
  if (found) return found;
  const names = measures.map((m) => JSON.stringify(m.name)).join(', ');
  throw fail(RangeError, 'measure', `${JSON.stringify(name)}, expected one of ${names}`);
}
