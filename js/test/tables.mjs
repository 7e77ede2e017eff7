// SPDX-License-Identifier: MIT
// The rows of a tab-separated table of the repository (data/measures.tsv,
// tests/colours.tsv): objects keyed by the header line's names.
import { readFileSync } from 'node:fs';

export function table(path) {
  const lines = readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8')
    .split('\n').filter((line) => line && !line.startsWith('#'));
  const names = lines[0].split('\t');
  return lines.slice(1).map((line) => Object.fromEntries(line.split('\t').map((f, i) => [names[i], f])));
}
