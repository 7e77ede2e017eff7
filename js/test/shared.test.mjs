// SPDX-License-Identifier: MIT
// The tables every interface shares: the package's measures are
// data/measures.tsv, and it reads colours and gray levels as
// tests/colours.tsv says.  Also the old option names of 1.0.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as v from '../src/index.js';
import { table } from './tables.mjs';

test('the measures are the table', () => {
  const rows = table('data/measures.tsv').map((r) => ({
    name: r.name,
    measure: Number(r.measure),
    compareType: r.compare_type === '-' ? 0 : Number(r.compare_type),
    largerIsBetter: r.larger_is_better === 'yes',
    needsColourBytes: r.needs_colour_bytes === 'yes',
    description: r.description,
  }));
  assert.deepEqual(v.measures.map((m) => ({ ...m })), rows);
});

test('colours and gray levels read as the table says', () => {
  for (const row of table('tests/colours.tsv')) {
    const text = JSON.parse(row.input);
    const what = `${row.kind} ${row.input}`;
    if (row.kind === 'colour' && row.result === 'error') {
      for (const call of [() => v.parseColour(text, 'B'), () => v.rgbDistance('#000', text)]) {
        assert.throws(call, (e) => (e instanceof TypeError || e instanceof RangeError)
          && e.message.includes(row.message) && /^varnelo: (B|b): /.test(e.message), what);
      }
    } else if (row.kind === 'colour') {
      const rgb = [1, 3, 5].map((i) => parseInt(row.result.slice(i, i + 2), 16));
      assert.deepEqual(v.parseColour(text), rgb, what);
      assert.equal(v.rgbDistance(rgb, text), 0, what);
    } else if (row.kind === 'level') {
      const level = Number(text);
      if (row.result === 'error') {
        assert.throws(() => v.gray(level, 1), (e) => e.message.includes(row.message), what);
        assert.throws(() => v.grayMany(Float32Array.of(0, level), 1), (e) => e.message.includes(row.message), what);
      } else {
        assert.equal(v.gray(level, 1).quotient, v.grayMany(Float32Array.of(level), 1).quotient[0], what);
      }
    }
  }
});

test('one compare type by default, and the old names of 1.0 still work, warned of once', async () => {
  const warnings = [];
  const listen = (w) => warnings.push(`${w.name}: ${w.message}`);
  process.on('warning', listen);
  try {
    const [a, b] = ['#336699', '#996633'];
    assert.deepEqual(v.compareCmyk(a, b), v.compareCmyk(a, b, { compareType: 1 }));
    assert.deepEqual(v.compareCmyk(a, b, { type: 4 }), v.compareCmyk(a, b, { compareType: 4 }));
    assert.deepEqual(v.compareCmykMany(a, b, { type: 0 }), v.compareCmykMany(a, b, { compareType: 0 }));
    const palette = Uint8Array.of(0, 0, 0, 255, 0, 0, 40, 90, 160);
    for (const [type, name] of [[undefined, 'score0'], [1, 'score1'], [4, 'score4']])
      assert.deepEqual(v.nearest(a, palette, { k: 3, measure: 'score', type }), v.nearest(a, palette, { k: 3, measure: name }));
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(warnings, [
      'DeprecationWarning: varnelo: the option "type" is deprecated; use "compareType"',
      'DeprecationWarning: varnelo: nearest\'s measure "score" with a type is deprecated; use "score0", "score1", "score2" or "score4"',
    ]);
  } finally {
    process.off('warning', listen);
  }
});
