// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as v from '../src/index.js';
import * as fromFile from '../src/file.js';
import { bits, one, randomRows, row } from './rows.mjs';

test('known values', () => {
  assert.equal(v.rgbDistance([0, 0, 0], '#fff'), 1);
  assert.equal(v.rgbDistance('#123456', '#123456'), 0);
  assert.equal(v.lineDistance('#f00', '#800000'), 0); // on the line through black
  assert.equal(v.lineDistance('#000', '#fff'), 1); // black: no line
  assert.deepEqual(v.convert('#000', { floor: false }), { c: 0, m: 0, y: 0, k: 1, maxChannel: 0 });
  assert.equal(v.convert('#000').c, Math.fround(0.004));
  const white = v.convert('#ffffff', { floor: false });
  assert.equal(one(white.k), 0xb37e0000); // -5.9138983e-08, not 0
  assert.equal(v.convert('#ffffff').k, Math.fround(0.004));
  assert.deepEqual(v.compareCmyk('#4080c0', '#4080c0'), { score: 1, ratio: 1 });
  assert.deepEqual(v.gray(0, 1), { quotient: 1, shortfall: 0 });
  assert.deepEqual(v.gray(0, 2), { quotient: 0.5, shortfall: 127.5 });
});

test('colour forms are the same colour', () => {
  const forms = [[0xaa, 0xbb, 0xcc], '#abc', '#AABBCC', Uint8Array.of(0xaa, 0xbb, 0xcc)];
  for (const a of forms) assert.equal(v.rgbDistance(a, '#102030'), v.rgbDistance(forms[0], [16, 32, 48]));
});

test('alternatives stand in for A, the best wins, the ratio stays A\'s', () => {
  assert.equal(v.rgbDistance('#000', '#fff', { alternatives: ['#fff'] }), 0);
  // '#400' lies on the line through black and B: all but rounding.
  assert.equal(v.lineDistance('#000', '#f00'), 1);
  assert.ok(v.lineDistance('#000', '#f00', { alternatives: ['#00f', '#400'] }) < 1e-7);
  const alone = v.compareCmyk('#ff0000', '#00ff00', { compareType: 0 });
  const helped = v.compareCmyk('#ff0000', '#00ff00', { compareType: 0, alternatives: ['#00ff00'] });
  assert.equal(helped.score, 1);
  assert.equal(helped.ratio, alone.ratio);
  // A call without alternatives after one with them uses none.
  assert.equal(v.rgbDistance('#000', '#fff'), 1);
});

test('bulk forms equal the per-pair calls bit for bit', () => {
  const n = 3000;
  const a = randomRows(n, 1);
  const b = randomRows(n, 2);
  const alternatives = ['#ff0000', [0, 128, 255], '#777'];
  const rgb = v.rgbDistanceMany(a, b, { alternatives });
  const line = v.lineDistanceMany(a, b);
  // Without alternatives the distances take a loop of their own.
  const rgbAlone = v.rgbDistanceMany(a, b);
  const lineWith = v.lineDistanceMany(a, b, { alternatives });
  const cmyk = {};
  for (const type of [0, 1, 2, 4]) cmyk[type] = v.compareCmykMany(a, b, { compareType: type, alternatives, floor: type !== 2 });
  const inks = v.convertMany(a, { floor: false });
  for (let i = 0; i < n; ++i) {
    const x = row(a, i);
    const y = row(b, i);
    assert.equal(one(rgb[i]), one(v.rgbDistance(x, y, { alternatives })), `rgb ${i}`);
    assert.equal(one(line[i]), one(v.lineDistance(x, y)), `line ${i}`);
    assert.equal(one(rgbAlone[i]), one(v.rgbDistance(x, y)), `rgb alone ${i}`);
    assert.equal(one(lineWith[i]), one(v.lineDistance(x, y, { alternatives })), `line with ${i}`);
    for (const type of [0, 1, 2, 4]) {
      const r = v.compareCmyk(x, y, { compareType: type, alternatives, floor: type !== 2 });
      assert.equal(one(cmyk[type].score[i]), one(r.score), `score ${type} ${i}`);
      assert.equal(one(cmyk[type].ratio[i]), one(r.ratio), `ratio ${type} ${i}`);
    }
    const u = v.convert(x, { floor: false });
    assert.deepEqual(bits(inks.subarray(4 * i, 4 * i + 4)), [u.c, u.m, u.y, u.k].map(one));
  }
  // One colour against many, on either side.
  const against = v.rgbDistanceMany('#336699', b);
  const reversed = v.rgbDistanceMany(b, Uint8Array.of(0x33, 0x66, 0x99));
  for (let i = 0; i < n; ++i) {
    assert.equal(against[i], v.rgbDistance('#369', row(b, i)));
    assert.equal(reversed[i], v.rgbDistance(row(b, i), '#369'));
  }
});

test('bulk RGB distance: every pair of bytes in each channel', () => {
  // Each channel of A and B through all 65536 pairs of bytes, the others
  // random: no byte is scaled differently in any lane.
  const n = 1 << 16;
  for (let channel = 0; channel < 3; ++channel) {
    const a = randomRows(n, 7 + channel);
    const b = randomRows(n, 10 + channel);
    for (let i = 0; i < n; ++i) {
      a[3 * i + channel] = i >> 8;
      b[3 * i + channel] = i & 255;
    }
    const out = v.rgbDistanceMany(a, b);
    for (let i = 0; i < n; ++i)
      if (one(out[i]) !== one(v.rgbDistance(row(a, i), row(b, i))))
        assert.fail(`channel ${channel}, pair ${i}: ${out[i]}`);
  }
});

test('arrays longer than a chunk of the module\'s memory', () => {
  const n = 200_000;
  const a = randomRows(n, 3);
  const b = randomRows(n, 4);
  const out = new Float32Array(n);
  assert.equal(v.rgbDistanceMany(a, b, { out }), out);
  for (const i of [0, 65535, 65536, 131072, n - 1]) assert.equal(out[i], v.rgbDistance(row(a, i), row(b, i)));
});

test('nearest: the k best palette colours, best first, ties to the lower index', () => {
  const palette = randomRows(50, 5);
  palette.set([1, 2, 3], 30); // a duplicate of colour 40 ...
  palette.set([1, 2, 3], 120); // ... at index 40
  const queries = randomRows(40, 6);
  queries.set([1, 2, 3], 0);
  for (const { name: measure, compareType, largerIsBetter } of v.measures) {
    const k = 7;
    const { indices, values } = v.nearest(queries, palette, { k, measure });
    for (let q = 0; q < 40; ++q) {
      const all = measure === 'rgb' ? v.rgbDistanceMany(row(queries, q), palette)
        : measure === 'line' ? v.lineDistanceMany(row(queries, q), palette)
          : v.compareCmykMany(row(queries, q), palette, { compareType }).score;
      const order = [...all.keys()].sort((i, j) =>
        (largerIsBetter ? all[j] - all[i] : all[i] - all[j]) || i - j);
      assert.deepEqual([...indices.subarray(q * k, q * k + k)], order.slice(0, k), `${measure} query ${q}`);
      assert.deepEqual(bits(values.subarray(q * k, q * k + k)), order.slice(0, k).map((i) => one(all[i])));
    }
    if (measure === 'rgb') assert.deepEqual([...indices.subarray(0, 2)], [10, 40]);
  }
  const single = v.nearest('#0f0', Uint8Array.of(0, 0, 0, 0, 255, 0, 255, 255, 255));
  assert.deepEqual([...single.indices], [1]);
});

test('NaN comes out as the one canonical NaN', () => {
  // NaNs of other signs and payloads, in and out of the arithmetic.
  const levels = Float32Array.of(0, 51, 0, 255);
  const refs = new Float32Array(new Uint32Array([0xffc12345, 0x7f800001, 0, 0xff812345]).buffer);
  const g = v.grayMany(levels, refs);
  assert.deepEqual(bits(g.quotient), [0x7fc00000, 0x7fc00000, 0x7f800000, 0x7fc00000]);
  assert.deepEqual(bits(g.shortfall), [0x7fc00000, 0x7fc00000, 0xff800000, 0x7fc00000]);
  assert.ok(Number.isNaN(v.gray(0, Number.NaN).quotient));
  const many = v.grayMany(Float32Array.of(0, 51, 255), 0.8);
  for (const [i, level] of [0, 51, 255].entries()) {
    const r = v.gray(level, Math.fround(0.8));
    assert.equal(many.quotient[i], r.quotient);
    assert.equal(many.shortfall[i], r.shortfall);
  }
});

test('bad arguments throw TypeError or RangeError naming the argument', () => {
  const rows = new Uint8Array(6);
  const cases = [
    [() => v.rgbDistance('#12', '#000'), TypeError, /a: "#12" is not a colour/],
    [() => v.rgbDistance('#000', [0, 0]), TypeError, /b: an array of 2 is not a colour/],
    [() => v.rgbDistance('#000', [0, 0, 256]), RangeError, /b: channel 2 is 256/],
    [() => v.rgbDistance('#000', [0, 1.5, 0]), RangeError, /b: channel 1 is 1.5/],
    [() => v.lineDistance([0, '1', 0], '#000'), TypeError, /a: channel 1 is "1", not a number/],
    [() => v.rgbDistance(null, '#000'), TypeError, /a: null is not a colour/],
    [() => v.convert('red'), TypeError, /colour: "red" is not a colour/],
    [() => v.convert('#fff', { floor: 1 }), TypeError, /floor: number is not true or false/],
    [() => v.rgbDistance('#000', '#000', { alternatives: new Array(31).fill('#fff') }), RangeError,
      /alternatives: 31 colours, at most 30/],
    [() => v.rgbDistance('#000', '#000', { alternatives: ['#fff', 'x'] }), TypeError, /alternatives\[1\]/],
    [() => v.rgbDistance('#000', '#000', { alternates: [] }), TypeError, /no option "alternates"/],
    [() => v.compareCmyk('#000', '#000', { compareType: 2 ** 31 }), RangeError, /compareType: 2147483648/],
    [() => v.compareCmyk('#000', '#000', { compareType: '0' }), TypeError, /compareType/],
    [() => v.compareCmyk('#000', '#000', { compareType: 0, type: 0 }), TypeError, /old name type, not both/],
    [() => v.gray('1', 0.5), TypeError, /level/],
    [() => v.gray(Number.NaN, 0.5), RangeError, /level: NaN is outside 0 to 255/],
    [() => v.grayMany(Float32Array.of(0, 256), 0.5), RangeError, /levels\[1\]: 256 is outside 0 to 255/],
    [() => v.gray(1, null), TypeError, /reference/],
    [() => v.rgbDistanceMany(new Uint8Array(4), rows), RangeError, /a: length 4 is not a multiple of 3/],
    [() => v.rgbDistanceMany(rows, new Float32Array(6)), TypeError, /b: .*not a Uint8Array/],
    [() => v.rgbDistanceMany(rows, new Uint8Array(9)), RangeError, /b: 3 colours against 2/],
    [() => v.rgbDistanceMany(rows, rows, { out: new Float32Array(3) }), RangeError, /out: length 3, expected 2/],
    [() => v.convertMany([1, 2, 3]), TypeError, /rgb/],
    [() => v.grayMany([1], 0.5), TypeError, /levels/],
    [() => v.grayMany(new Float32Array(2), new Float32Array(3)), RangeError, /references: length 3/],
    [() => v.nearest(rows, rows, { k: 3 }), RangeError, /k: 3, expected an integer 1 to the palette's 2/],
    [() => v.nearest(rows, rows, { k: 0 }), RangeError, /k: 0/],
    [() => v.nearest(rows, new Uint8Array(0)), RangeError, /k: 1/],
    [() => v.nearest(rows, rows, { measure: 'cie' }), RangeError, /measure: "cie", expected one of "rgb", "line", "score0"/],
  ];
  for (const [call, Type, message] of cases) assert.throws(call, (e) => e instanceof Type && message.test(e.message),
    `${call}`);
});

test('hostile arguments raise only TypeError or RangeError', () => {
  let seed = 12345;
  const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0);
  const values = [undefined, null, 0, -1, 256, 1.5, NaN, Infinity, -0, 2 ** 32, '', '#', '#ggg', '#1234567',
    '#abc', [], [1, 2], [1, 2, 3], [1, 2, 3, 4], ['1', 2, 3], [NaN, 0, 0], [-1, 0, 0], {}, { length: 3 },
    new Uint8Array(0), new Uint8Array(3), new Uint8Array(7), new Float32Array(3), new Uint8ClampedArray(6),
    new DataView(new ArrayBuffer(3)), () => 0, Symbol('x'), 10n, { alternatives: 5 }, { k: -1 },
    { measure: 'x' }, { compareType: 1e10 }, { floor: 'yes' }, { alternatives: new Array(40).fill('#fff') },
    { out: new Float32Array(1) }, { k: 2, measure: 'score4' }];
  const pick = () => values[next() % values.length];
  const kept = new v.Palette(randomRows(5, 1));
  const calls = [v.convert, v.rgbDistance, v.lineDistance, v.compareCmyk, v.gray, v.convertMany,
    v.rgbDistanceMany, v.lineDistanceMany, v.compareCmykMany, v.grayMany, v.nearest,
    function Palette(a, b) { return new v.Palette(a, b); }, kept.nearest.bind(kept)];
  for (let i = 0; i < 20_000; ++i) {
    const fn = calls[next() % calls.length];
    try {
      fn(pick(), pick(), pick());
    } catch (e) {
      assert.ok(e instanceof TypeError || e instanceof RangeError, `${fn.name}: ${e}`);
      assert.match(e.message, /^varnelo: \w/);
    }
  }
  // The module still answers, with no alternatives left behind.
  assert.equal(v.rgbDistance('#000', '#fff'), 1);
});

test('a view of a detached ArrayBuffer is refused, not read as empty', () => {
  const detached = (Type, n) => {
    const view = new Type(n);
    structuredClone(view.buffer, { transfer: [view.buffer] });
    return view;
  };
  const rows = Uint8Array.of(1, 2, 3);
  const cases = [
    [() => v.rgbDistanceMany(detached(Uint8Array, 6), rows), /a: its ArrayBuffer is detached/],
    [() => v.compareCmykMany(rows, detached(Uint8ClampedArray, 3)), /b: its ArrayBuffer is detached/],
    [() => v.convertMany(detached(Uint8Array, 3)), /rgb: its ArrayBuffer is detached/],
    [() => v.nearest(rows, detached(Uint8Array, 3)), /palette: its ArrayBuffer is detached/],
    [() => v.rgbDistance(detached(Uint8Array, 3), rows), /a: its ArrayBuffer is detached/],
    [() => v.rgbDistanceMany(rows, rows, { out: detached(Float32Array, 1) }), /out: its ArrayBuffer is detached/],
    [() => v.grayMany(detached(Float32Array, 2), 1), /levels: its ArrayBuffer is detached/],
    [() => v.grayMany(new Float32Array(0), detached(Float32Array, 0)), /references: its ArrayBuffer is detached/],
  ];
  for (const [call, message] of cases)
    assert.throws(call, (e) => e instanceof TypeError && message.test(e.message), `${call}`);
});

test('empty arrays give empty results', () => {
  assert.equal(v.rgbDistanceMany(new Uint8Array(0), new Uint8Array(0)).length, 0);
  assert.equal(v.convertMany(new Uint8Array(0)).length, 0);
  assert.equal(v.nearest(new Uint8Array(0), Uint8Array.of(1, 2, 3)).indices.length, 0);
  assert.equal(v.grayMany(new Float32Array(0), 1).quotient.length, 0);
});

test('the file entry loads the same module', () => {
  assert.equal(fromFile.version, v.version);
  const a = randomRows(100, 7);
  assert.deepEqual(bits(fromFile.rgbDistanceMany(a, '#abcdef')), bits(v.rgbDistanceMany(a, '#abcdef')));
});

test('the module\'s memory stays bounded across a million calls', () => {
  const a = randomRows(1000, 8);
  const b = randomRows(1000, 9);
  const work = () => {
    v.rgbDistanceMany(a, b, { alternatives: ['#fff'] });
    v.compareCmykMany(a, b, { compareType: 4 });
    v.nearest(a.subarray(0, 30), b, { k: 5 });
    v.convertMany(a);
    v.grayMany(new Float32Array(1000), 0.5);
  };
  work();
  const before = v.memoryBytes();
  for (let i = 0; i < 1_000_000; ++i) {
    const x = row(a, i % 1000);
    const y = row(b, i % 1000);
    switch (i % 4) {
      case 0: v.rgbDistance(x, y); break;
      case 1: v.lineDistance(x, y, { alternatives: ['#123'] }); break;
      case 2: v.compareCmyk(x, y, { compareType: 1 }); break;
      default: v.convert(x); v.gray(i % 256, 0.5);
    }
    if (i % 10_000 === 0) work();
  }
  assert.equal(v.memoryBytes(), before);
});
