// SPDX-License-Identifier: MIT
// Varnelo for JavaScript, loading varnelo.wasm beside the package's files:
// for hosts that forbid compiling WebAssembly from bytes, or that would
// rather cache the module as a file.  In Node it is read from disk, in
// browsers fetched (streamed where the server sends application/wasm).
import { createApi, instantiate } from './api.js';

const url = new URL('../dist/varnelo.wasm', import.meta.url);
const source =
  url.protocol === 'file:'
    ? await (await import('node:fs/promises')).readFile(url)
    : await fetch(url);
const api = createApi(await instantiate(source));

export const {
  version,
  maxAlternatives,
  measures,
  parseColour,
  convert,
  rgbDistance,
  lineDistance,
  compareCmyk,
  gray,
  convertMany,
  rgbDistanceMany,
  lineDistanceMany,
  compareCmykMany,
  grayMany,
  nearest,
  Palette,
  memoryBytes,
} = api;
export default api;
