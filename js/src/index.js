// SPDX-License-Identifier: MIT
// Varnelo for JavaScript, with the WebAssembly module inlined: nothing to
// fetch or read, in Node and in browsers.
import base64 from '../dist/varnelo-bytes.js';
import { createApi, instantiate } from './api.js';

const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
const api = createApi(await instantiate(bytes));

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
