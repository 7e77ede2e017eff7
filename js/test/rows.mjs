// SPDX-License-Identifier: MIT
// Colours and float bits for the tests.

export const bits = (f32) => Array.from(new Uint32Array(f32.buffer, f32.byteOffset, f32.length));
export const one = (x) => bits(Float32Array.of(x))[0];

// Deterministic colours: a small linear congruential generator.
export function randomRows(n, seed) {
  const rows = new Uint8Array(n * 3);
  let s = seed >>> 0;
  for (let i = 0; i < rows.length; ++i) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    rows[i] = s >>> 24;
  }
  return rows;
}
export const row = (rows, i) => [rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]];
