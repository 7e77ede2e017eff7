// SPDX-License-Identifier: MIT
// The package's functions over one instance of the WebAssembly module.
import {
  booleanOption,
  checkAttached,
  checkOptions,
  colourOrRows,
  compareType,
  deprecated,
  fail,
  grayLevel,
  isColour,
  kOption,
  parseAlternatives,
  parseColour,
  parseRows,
} from './colour.js';
import { MEASURE, measureOption, measures } from './measures.js';
import { definePalette } from './palette.js';

// Rows per call into the module: its memory stays at what one chunk needs,
// however long the arrays.
const CHUNK = 1 << 16;

export function createApi(instance) {
  const w = instance.exports;
  const maxAlternatives = w.vjs_max_alternatives();
  const version = (() => {
    const v = w.varnelo_bulk_version();
    return `${Math.floor(v / 10000)}.${Math.floor(v / 100) % 100}.${v % 100}`;
  })();
  const recordA = w.vjs_record_a();
  const extra = w.vjs_extra();
  let altCount = 0;

  // Views of the module's memory, renewed when it has grown.
  let buffer = null;
  let u8, f32;
  const views = () => {
    if (buffer !== w.memory.buffer) {
      buffer = w.memory.buffer;
      u8 = new Uint8Array(buffer);
      f32 = new Float32Array(buffer);
    }
  };

  const setAlternatives = (alternatives) => {
    if (alternatives.length === 0 && altCount === 0) return;
    alternatives.forEach((c, i) => w.vjs_set_alternative(i, c[0], c[1], c[2]));
    w.vjs_set_alternatives(alternatives.length);
    altCount = alternatives.length;
  };
  // Alternatives for a bulk call: the module's list, or 0 for none.
  const bulkAlternatives = (alternatives) => {
    setAlternatives(alternatives);
    return alternatives.length ? w.vjs_list() : 0;
  };

  // Two [r, g, b] arrays of integers 0 to 255 and no options go straight
  // to the module without allocating (x === (x & 255) holds only for such
  // numbers); anything else takes the checked path.
  const distance = (fn, call) => (a, b, options) => {
    if (options === undefined && altCount === 0 && Array.isArray(a) && Array.isArray(b)
        && a.length === 3 && b.length === 3) {
      const ar = a[0]; const ag = a[1]; const ab = a[2];
      const br = b[0]; const bg = b[1]; const bb = b[2];
      if (ar === (ar & 255) && ag === (ag & 255) && ab === (ab & 255)
          && br === (br & 255) && bg === (bg & 255) && bb === (bb & 255))
        return call(ar, ag, ab, br, bg, bb);
    }
    const x = parseColour(a, 'a');
    const y = parseColour(b, 'b');
    const alts = options === undefined ? [] :
      parseAlternatives(checkOptions(options, ['alternatives'], fn).alternatives, maxAlternatives);
    setAlternatives(alts);
    return call(x[0], x[1], x[2], y[0], y[1], y[2]);
  };

  const rgbDistance = distance('rgbDistance', w.vjs_rgb_distance);
  const lineDistance = distance('lineDistance', w.vjs_line_distance);

  function compareCmyk(a, b, options) {
    const x = parseColour(a, 'a');
    const y = parseColour(b, 'b');
    const o = checkOptions(options, ['compareType', 'alternatives', 'floor', 'type'], 'compareCmyk');
    const type = compareType(o);
    const floor = booleanOption(o.floor, 'floor', true);
    setAlternatives(parseAlternatives(o.alternatives, maxAlternatives));
    const score = w.vjs_compare_cmyk(x[0], x[1], x[2], y[0], y[1], y[2], type, floor ? 1 : 0);
    views();
    return { score, ratio: f32[extra >>> 2] };
  }

  function convert(colour, options) {
    const [r, g, b] = parseColour(colour, 'colour');
    const floor = booleanOption(checkOptions(options, ['floor'], 'convert').floor, 'floor', true);
    const maxChannel = w.vjs_convert(r, g, b, floor ? 1 : 0);
    views();
    const i = recordA >>> 2; // c, m, y, k lead the record
    return { c: f32[i], m: f32[i + 1], y: f32[i + 2], k: f32[i + 3], maxChannel };
  }

  function gray(level, reference) {
    grayLevel(level, 'level');
    if (typeof reference !== 'number') throw fail(TypeError, 'reference', 'not a number');
    const shortfall = w.vjs_gray(level, reference);
    views();
    return { quotient: f32[extra >>> 2], shortfall };
  }

  // --- Bulk forms -----------------------------------------------------------

  // Runs fn(ptr) with n bytes of the module's memory, freed afterwards.
  const withMemory = (n, fn) => {
    const ptr = w.malloc(n);
    if (ptr === 0) throw fail(RangeError, 'memory', `the module cannot provide ${n} bytes`);
    try {
      views();
      return fn(ptr);
    } finally {
      w.free(ptr);
    }
  };

  const check = (status) => {
    if (status !== 0) {
      views();
      const at = w.varnelo_status_message(status);
      let end = at;
      while (u8[end] !== 0) ++end;
      throw fail(RangeError, 'arguments', new TextDecoder().decode(u8.subarray(at, end)));
    }
  };

  // a and b as rows: one of them may be a single colour (or one row) set
  // against every row of the other.
  const pairRows = (a, b) => {
    const x = isColour(a) ? Uint8Array.from(parseColour(a, 'a')) : parseRows(a, 'a');
    const y = isColour(b) ? Uint8Array.from(parseColour(b, 'b')) : parseRows(b, 'b');
    const na = x.length / 3;
    const nb = y.length / 3;
    if (na !== nb && na !== 1 && nb !== 1)
      throw fail(RangeError, 'b', `${nb} colours against ${na} in a (equal counts, or one colour)`);
    return { x, y, count: na === 1 ? nb : na, aOne: na === 1, bOne: nb === 1 };
  };

  const outArray = (out, count, name) => {
    if (out === undefined) return new Float32Array(count);
    if (!(out instanceof Float32Array)) throw fail(TypeError, name, 'not a Float32Array');
    checkAttached(out, name);
    if (out.length !== count) throw fail(RangeError, name, `length ${out.length}, expected ${count}`);
    return out;
  };

  // The pairwise comparison of measure over rows, into out (and ratios).
  function compareRows(measure, type, floor, alternatives, rows, out, ratios) {
    const { x, y, count, aOne, bOne } = rows;
    const chunk = Math.min(count, CHUNK);
    const aBytes = aOne ? 3 : chunk * 3;
    const bBytes = bOne ? 3 : chunk * 3;
    const size = align(aBytes) + align(bBytes) + chunk * 4 * (ratios ? 2 : 1);
    withMemory(size || 16, (base) => {
      const pa = base;
      const pb = pa + align(aBytes);
      const po = pb + align(bBytes);
      const pr = ratios ? po + chunk * 4 : 0;
      const list = bulkAlternatives(alternatives);
      if (aOne) u8.set(x, pa);
      if (bOne) u8.set(y, pb);
      for (let start = 0; start < count; start += chunk) {
        const n = Math.min(chunk, count - start);
        if (!aOne) u8.set(part(x, start * 3, n * 3), pa);
        if (!bOne) u8.set(part(y, start * 3, n * 3), pb);
        check(w.varnelo_compare_rgb(measure, type, pa, aOne ? 0 : 3, pb, bOne ? 0 : 3, n,
          floor ? 1 : 0, list, po, pr, 1));
        views();
        out.set(f32.subarray(po >>> 2, (po >>> 2) + n), start);
        if (ratios) ratios.set(f32.subarray(pr >>> 2, (pr >>> 2) + n), start);
      }
    });
  }

  const distanceMany = (fn, measure) => (a, b, options) => {
    const o = checkOptions(options, ['alternatives', 'out'], fn);
    const rows = pairRows(a, b);
    const alternatives = parseAlternatives(o.alternatives, maxAlternatives);
    const out = outArray(o.out, rows.count, 'out');
    compareRows(measure, 0, true, alternatives, rows, out, null);
    return out;
  };

  const rgbDistanceMany = distanceMany('rgbDistanceMany', MEASURE.rgb);
  const lineDistanceMany = distanceMany('lineDistanceMany', MEASURE.line);

  function compareCmykMany(a, b, options) {
    const o = checkOptions(options, ['compareType', 'alternatives', 'floor', 'type'], 'compareCmykMany');
    const type = compareType(o);
    const floor = booleanOption(o.floor, 'floor', true);
    const rows = pairRows(a, b);
    const alternatives = parseAlternatives(o.alternatives, maxAlternatives);
    const score = new Float32Array(rows.count);
    const ratio = new Float32Array(rows.count);
    compareRows(MEASURE.score, type, floor, alternatives, rows, score, ratio);
    return { score, ratio };
  }

  function convertMany(rgb, options) {
    const rows = parseRows(rgb, 'rgb', '');
    const floor = booleanOption(checkOptions(options, ['floor'], 'convertMany').floor, 'floor', true);
    const count = rows.length / 3;
    const inks = new Float32Array(count * 4);
    const chunk = Math.min(count, CHUNK);
    withMemory(align(chunk * 3) + chunk * 16 || 16, (pin) => {
      const pout = pin + align(chunk * 3);
      for (let start = 0; start < count; start += chunk) {
        const n = Math.min(chunk, count - start);
        u8.set(part(rows, start * 3, n * 3), pin);
        check(w.varnelo_inks(pin, 3, n, floor ? 1 : 0, pout, 1));
        views();
        inks.set(f32.subarray(pout >>> 2, (pout >>> 2) + n * 4), start * 4);
      }
    });
    return inks;
  }

  function grayMany(levels, references) {
    if (!(levels instanceof Float32Array)) throw fail(TypeError, 'levels', 'not a Float32Array');
    checkAttached(levels, 'levels');
    for (let i = 0; i < levels.length; ++i) grayLevel(levels[i], `levels[${i}]`);
    const one = typeof references === 'number';
    if (!one && !(references instanceof Float32Array))
      throw fail(TypeError, 'references', 'not a Float32Array or a number');
    if (!one) checkAttached(references, 'references');
    if (!one && references.length !== levels.length)
      throw fail(RangeError, 'references', `length ${references.length}, expected ${levels.length}`);
    const count = levels.length;
    const quotient = new Float32Array(count);
    const shortfall = new Float32Array(count);
    const chunk = Math.min(count, CHUNK);
    withMemory(chunk * 16 || 16, (base) => {
      const pg = base;
      const pr = pg + chunk * 4;
      const pq = pr + chunk * 4;
      const ps = pq + chunk * 4;
      if (one) f32[pr >>> 2] = references;
      for (let start = 0; start < count; start += chunk) {
        const n = Math.min(chunk, count - start);
        f32.set(part(levels, start, n), pg >>> 2);
        if (!one) f32.set(part(references, start, n), pr >>> 2);
        check(w.varnelo_gray(pg, 4, pr, one ? 0 : 4, n, pq, ps, 1));
        views();
        quotient.set(f32.subarray(pq >>> 2, (pq >>> 2) + n), start);
        shortfall.set(f32.subarray(ps >>> 2, (ps >>> 2) + n), start);
      }
    });
    return { quotient, shortfall };
  }

  // The k best of a palette for each of the rows q, through
  // call(pp, pq, n, list, pi, pv): n queries at pq, the palette's rows (if
  // any) at pp, results to pi and pv.  Queries go in chunks whose results
  // take about as much memory as a chunk of a pairwise comparison.
  function search(q, k, alternatives, paletteRows, call) {
    const queryCount = q.length / 3;
    const indices = new Uint32Array(queryCount * k);
    const values = new Float32Array(queryCount * k);
    const chunk = Math.max(1, Math.min(queryCount, Math.floor(CHUNK / k)));
    const size = align(paletteRows.length) + align(chunk * 3) + chunk * k * 8;
    withMemory(size, (base) => {
      const pp = base;
      const pq = pp + align(paletteRows.length);
      const pi = pq + align(chunk * 3);
      const pv = pi + chunk * k * 4;
      const list = bulkAlternatives(alternatives);
      u8.set(paletteRows, pp);
      for (let start = 0; start < queryCount; start += chunk) {
        const n = Math.min(chunk, queryCount - start);
        u8.set(part(q, start * 3, n * 3), pq);
        check(call(pp, pq, n, list, pi, pv));
        views();
        indices.set(new Uint32Array(buffer, pi, n * k), start * k);
        values.set(f32.subarray(pv >>> 2, (pv >>> 2) + n * k), start * k);
      }
    });
    return { indices, values };
  }

  function nearest(queries, palette, options) {
    const o = checkOptions(options, ['k', 'measure', 'alternatives', 'floor', 'type'], 'nearest');
    const q = colourOrRows(queries, 'queries');
    const p = parseRows(palette, 'palette', '');
    const paletteCount = p.length / 3;
    const k = kOption(o.k, paletteCount);
    const { measure, type } = nearestMeasure(o);
    const floor = booleanOption(o.floor, 'floor', true) ? 1 : 0;
    const alternatives = parseAlternatives(o.alternatives, maxAlternatives);
    return search(q, k, alternatives, p, (pp, pq, n, list, pi, pv) =>
      w.varnelo_nearest_rgb(measure, type, pq, 3, n, pp, 3, paletteCount, floor, list, k, pi, pv, 1));
  }

  const Palette = definePalette({
    w, maxAlternatives, withMemory, check, search, bytes: () => { views(); return u8; },
  });

  // The module's memory in bytes: it grows to what the largest call needed
  // and no further.
  const memoryBytes = () => w.memory.buffer.byteLength;

  return {
    version,
    maxAlternatives,
    measures,
    parseColour: (colour, name = 'colour') => parseColour(colour, name),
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
  };
}

// nearest's measure by name, the compare type in it (score1); 1.0's
// measure "score" with a separate type still works, with a warning.
function nearestMeasure(o) {
  if (o.measure === 'score') {
    deprecated('nearest\'s measure "score" with a type', '"score0", "score1", "score2" or "score4"');
    return { measure: MEASURE.score, type: o.type === undefined ? 0 : compareType(o) };
  }
  const found = measureOption(o.measure);
  if (o.type !== undefined) deprecated('nearest\'s option "type"', 'a measure named for its compare type');
  return { measure: found.measure, type: found.compareType };
}

// n elements of view from start, the view itself when that is all of it:
// a call that fits one chunk makes no new view.
function part(view, start, n) {
  return start === 0 && n === view.length ? view : view.subarray(start, start + n);
}

function align(n) {
  return (n + 15) & ~15;
}

// Instantiates the module from its bytes, a compiled module or a fetch
// response.
export async function instantiate(source) {
  if (source instanceof WebAssembly.Module) return WebAssembly.instantiate(source, {});
  if (typeof Response !== 'undefined' && source instanceof Response) {
    if (WebAssembly.instantiateStreaming && (source.headers.get('content-type') || '').startsWith('application/wasm'))
      return (await WebAssembly.instantiateStreaming(source, {})).instance;
    source = await source.arrayBuffer();
  }
  return (await WebAssembly.instantiate(source, {})).instance;
}
