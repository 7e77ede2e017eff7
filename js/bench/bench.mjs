// SPDX-License-Identifier: MIT
// RGB distance over 1,000,000 colour pairs in Node: Varnelo's bulk form and
// its per-pair call against culori's differenceEuclidean('rgb') and plain
// JavaScript doing the same arithmetic.  One run, side by side.
// Usage: cd js/bench && npm install && node bench.mjs [pairs]
import { differenceEuclidean } from 'culori';
import * as varnelo from '../src/index.js';

const pairs = Number(process.argv[2] || 1_000_000);
const warmups = 2;
const rounds = 9;

function rows(seed) {
  const out = new Uint8Array(pairs * 3);
  let s = seed;
  for (let i = 0; i < out.length; ++i) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    out[i] = s >>> 24;
  }
  return out;
}
const a = rows(1);
const b = rows(2);
const triples = (r) => Array.from({ length: pairs }, (_, i) => [r[3 * i], r[3 * i + 1], r[3 * i + 2]]);
const ta = triples(a);
const tb = triples(b);
const ca = ta.map(([r, g, bl]) => ({ mode: 'rgb', r: r / 255, g: g / 255, b: bl / 255 }));
const cb = tb.map(([r, g, bl]) => ({ mode: 'rgb', r: r / 255, g: g / 255, b: bl / 255 }));
const out = new Float32Array(pairs);

// The library's formula in plain JavaScript: channels scaled to 0-1, the
// Euclidean distance, capped at 1.
const INV255 = 1 / 255;
function plainDistance(x, y) {
  const dr = x[0] * INV255 - y[0] * INV255;
  const dg = x[1] * INV255 - y[1] * INV255;
  const db = x[2] * INV255 - y[2] * INV255;
  const d = Math.sqrt(dr * dr + dg * dg + db * db);
  return d <= 1 ? d : 1;
}

const culoriDistance = differenceEuclidean('rgb');
const cases = {
  'varnelo rgbDistanceMany (bulk)': () => varnelo.rgbDistanceMany(a, b, { out }),
  'plain JS loop, same formula': () => {
    for (let i = 0; i < pairs; ++i) {
      const j = 3 * i;
      const dr = a[j] * INV255 - b[j] * INV255;
      const dg = a[j + 1] * INV255 - b[j + 1] * INV255;
      const db = a[j + 2] * INV255 - b[j + 2] * INV255;
      const d = Math.sqrt(dr * dr + dg * dg + db * db);
      out[i] = d <= 1 ? d : 1;
    }
  },
  "culori differenceEuclidean('rgb')": () => {
    for (let i = 0; i < pairs; ++i) out[i] = culoriDistance(ca[i], cb[i]);
  },
  'varnelo rgbDistance per pair': () => {
    for (let i = 0; i < pairs; ++i) out[i] = varnelo.rgbDistance(ta[i], tb[i]);
  },
  'plain JS function per pair': () => {
    for (let i = 0; i < pairs; ++i) out[i] = plainDistance(ta[i], tb[i]);
  },
};

// Rounds interleaved, so that a busy moment of the machine falls on every
// case alike; the first rounds warm up, the median of the rest is kept.
const times = Object.fromEntries(Object.keys(cases).map((k) => [k, []]));
for (let r = 0; r < warmups + rounds; ++r) {
  for (const [name, run] of Object.entries(cases)) {
    const t0 = process.hrtime.bigint();
    run();
    if (r >= warmups) times[name].push(Number(process.hrtime.bigint() - t0) / pairs);
  }
}
const median = (xs) => xs.slice().sort((x, y) => x - y)[xs.length >> 1];
const ns = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));

console.log(`Node ${process.version}, ${pairs.toLocaleString('en')} pairs, median of ${rounds} rounds after ${warmups} to warm up`);
console.log(`${'case'.padEnd(36)} ${'ns/pair'.padStart(9)}`);
for (const [name, t] of Object.entries(ns)) console.log(`${name.padEnd(36)} ${t.toFixed(2).padStart(9)}`);
const bulk = ns['varnelo rgbDistanceMany (bulk)'];
const culori = ns["culori differenceEuclidean('rgb')"];
const loop = ns['plain JS loop, same formula'];
const pair = ns['varnelo rgbDistance per pair'];
const fn = ns['plain JS function per pair'];
console.log('');
console.log(`bulk / culori          ${(bulk / culori).toFixed(4)}  (target at most ${(1 / 60).toFixed(4)})`);
console.log(`bulk / plain JS loop   ${(bulk / loop).toFixed(3)}  (target below 1)`);
console.log(`per pair / plain JS fn ${(pair / fn).toFixed(3)}  (target at most 3)`);
