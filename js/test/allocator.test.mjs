// SPDX-License-Identifier: MIT
// The module's allocator: blocks never overlap, freed memory is used again,
// and the heap comes back down when blocks are freed in any order.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const { exports: w } = await WebAssembly.instantiate(
  new WebAssembly.Module(readFileSync(new URL('../dist/varnelo.wasm', import.meta.url))), {});

test('random mallocs and frees keep every block intact, and all of it comes back', () => {
  let seed = 99;
  const next = (n) => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 8) % n;
  const bottom = w.malloc(0);
  w.free(bottom);
  const live = new Map(); // pointer -> [size, fill byte]
  const intact = (p) => {
    const [size, fill] = live.get(p);
    const bytes = new Uint8Array(w.memory.buffer, p, size);
    assert.ok(bytes.every((b) => b === fill), `block at ${p} of ${size} bytes overwritten`);
  };
  for (let round = 0; round < 3; ++round) {
    for (let i = 0; i < 4000; ++i) {
      if (live.size > 0 && next(5) < 2) {
        const p = [...live.keys()][next(live.size)];
        intact(p);
        live.delete(p);
        w.free(p);
      } else {
        const size = next(4) === 0 ? next(50_000) : next(100);
        const p = w.malloc(size);
        assert.ok(p !== 0 && p % 16 === 0, `malloc(${size}) gave ${p}`);
        const fill = next(256);
        new Uint8Array(w.memory.buffer, p, size).fill(fill);
        live.set(p, [size, fill]);
      }
    }
    for (const p of live.keys()) intact(p);
    // Freed in a shuffled order, everything comes back.
    const order = [...live.keys()];
    for (let i = order.length - 1; i > 0; --i) {
      const j = next(i + 1);
      [order[i], order[j]] = [order[j], order[i]];
    }
    for (const p of order) w.free(p);
    live.clear();
    assert.equal(w.malloc(0), bottom);
    w.free(bottom);
  }
});

test('a block kept below others: the space around it is used again', () => {
  const a = w.malloc(1000);
  const kept = w.malloc(100);
  const b = w.malloc(1000);
  w.free(a);
  w.free(b);
  assert.equal(w.malloc(500), a); // the lowest free block that fits
  assert.equal(w.malloc(400), a + 16 + 512); // the rest of it
  assert.equal(w.malloc(2000), b, 'the top came down to the kept block');
  for (const p of [a, a + 16 + 512, b, kept]) w.free(p);
  assert.equal(w.malloc(0), a);
  w.free(a);
});
