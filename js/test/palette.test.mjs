// SPDX-License-Identifier: MIT
// Palette: a kept palette searches as nearest does, bit for bit, and gives
// its memory back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import * as v from '../src/index.js';
import { bits, randomRows } from './rows.mjs';

const same = (got, want, what) => {
  assert.deepEqual([...got.indices], [...want.indices], what);
  assert.deepEqual(bits(got.values), bits(want.values), what);
};

test('Palette.nearest gives what nearest gives, bit for bit', () => {
  // Few distinct colours among many, so that most have duplicates and ties
  // must go to the lower index; queries repeat and include palette colours.
  const colours = randomRows(40, 11);
  const palette = new Uint8Array(300 * 3);
  const pick = randomRows(300, 12);
  for (let i = 0; i < 300; ++i) palette.set(colours.subarray(pick[3 * i] % 40 * 3, pick[3 * i] % 40 * 3 + 3), 3 * i);
  const queries = new Uint8Array(500 * 3);
  queries.set(randomRows(250, 13));
  queries.set(palette.subarray(0, 250 * 3), 250 * 3);
  const alternatives = ['#102030', [250, 250, 5]];
  for (const floor of [true, false]) {
    const kept = new v.Palette(palette, { floor });
    assert.equal(kept.size, 300);
    for (const { name: measure } of v.measures) {
      // k = 300 puts the queries through the module in chunks.
      for (const k of [1, 7, 300]) {
        for (const options of [{ k, measure }, { k, measure, alternatives }]) {
          const what = JSON.stringify({ floor, ...options });
          same(kept.nearest(queries, options), v.nearest(queries, palette, { floor, ...options }), what);
        }
      }
    }
    kept.dispose();
  }

  // Colours in the package's grammar, one colour as the query, the defaults.
  const kept = new v.Palette(['#000', '0,255,0', [255, 255, 255], Uint8Array.of(0, 255, 0)]);
  const rows = Uint8Array.of(0, 0, 0, 0, 255, 0, 255, 255, 255, 0, 255, 0);
  same(kept.nearest('#0f0', { k: 4 }), v.nearest('#0f0', rows, { k: 4 }), 'grammar');
  assert.deepEqual([...kept.nearest('#1f1').indices], [1]);
  assert.equal(kept.nearest(new Uint8Array(0)).indices.length, 0);
  kept.dispose();
});

test('dispose frees the palette; any use after it throws', () => {
  const colours = randomRows(10_000, 14);
  new v.Palette(colours).dispose();
  const before = v.memoryBytes();
  for (let i = 0; i < 100; ++i) new v.Palette(colours).dispose();
  assert.equal(v.memoryBytes(), before);

  const kept = new v.Palette(colours);
  kept.dispose();
  kept.dispose(); // again: nothing to free
  for (const use of [() => kept.size, () => kept.nearest('#fff')])
    assert.throws(use, { name: 'Error', message: 'varnelo: palette: disposed (dispose() freed it); make a new Palette' });
});

test('other calls while a palette is kept take their memory back', () => {
  const colours = randomRows(2000, 16);
  const queries = randomRows(3000, 17);
  const kept = new v.Palette(colours);
  const work = () => {
    kept.nearest(queries, { k: 3 });
    v.nearest(queries, colours, { measure: 'line' });
    v.rgbDistanceMany(queries, '#123456');
    new v.Palette(colours).dispose();
  };
  work();
  const before = v.memoryBytes();
  for (let i = 0; i < 200; ++i) work();
  assert.equal(v.memoryBytes(), before);
  kept.dispose();
});

test('a palette dropped without dispose is freed once collected', async () => {
  setFlagsFromString('--expose-gc');
  const gc = runInNewContext('gc');
  const colours = randomRows(10_000, 15);
  const settle = async () => {
    gc();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  new v.Palette(colours);
  await settle();
  const before = v.memoryBytes();
  // Unfreed, these would take well over 100 MB.
  for (let round = 0; round < 40; ++round) {
    for (let i = 0; i < 10; ++i) new v.Palette(colours);
    await settle();
  }
  assert.ok(v.memoryBytes() - before < 16 << 20, `${v.memoryBytes() - before} bytes more`);
});

test('bad arguments throw TypeError or RangeError naming the argument', () => {
  const rows = new Uint8Array(6);
  const kept = new v.Palette(rows);
  const detached = new Uint8Array(3);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const cases = [
    [() => new v.Palette(new Uint8Array(0)), RangeError, /colours: none/],
    [() => new v.Palette([]), RangeError, /colours: none/],
    [() => new v.Palette(new Uint8Array(4)), RangeError, /colours: length 4 is not a multiple of 3/],
    [() => new v.Palette('#fff'), TypeError, /colours: "#fff" is not a Uint8Array of RGB triples or an array of colours/],
    [() => new v.Palette(new Float32Array(3)), TypeError, /colours: object is not a Uint8Array/],
    [() => new v.Palette(['#fff', 'x']), TypeError, /colours\[1\]: "x" is not a colour/],
    [() => new v.Palette([[0, 0, 256]]), RangeError, /colours\[0\]: channel 2 is 256/],
    [() => new v.Palette(detached), TypeError, /colours: its ArrayBuffer is detached/],
    [() => new v.Palette(rows, { floor: 1 }), TypeError, /floor: number is not true or false/],
    [() => new v.Palette(rows, { k: 1 }), TypeError, /Palette has no option "k" \(it has floor\)/],
    [() => kept.nearest(rows, { k: 3 }), RangeError, /k: 3, expected an integer 1 to the palette's 2/],
    [() => kept.nearest(rows, { k: 1.5 }), RangeError, /k: 1.5/],
    [() => kept.nearest(rows, { k: '1' }), TypeError, /k: not a number/],
    // The old measure "score" and the floor, which the palette fixes, are nearest's alone.
    [() => kept.nearest(rows, { measure: 'score' }), RangeError, /measure: "score", expected one of "rgb"/],
    [() => kept.nearest(rows, { floor: true }), TypeError, /palette.nearest has no option "floor"/],
    [() => kept.nearest(new Uint8Array(4)), RangeError, /queries: length 4/],
    [() => kept.nearest(detached), TypeError, /queries: its ArrayBuffer is detached/],
    [() => kept.nearest('#ggg'), TypeError, /queries: "#ggg" is not a colour/],
    [() => kept.nearest(rows, { alternatives: new Array(31).fill('#fff') }), RangeError, /alternatives: 31 colours/],
  ];
  for (const [call, Type, message] of cases)
    assert.throws(call, (e) => e instanceof Type && message.test(e.message), `${call}`);
  kept.dispose();
});
