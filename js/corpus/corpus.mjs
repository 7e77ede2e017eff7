// SPDX-License-Identifier: MIT
// The golden corpus against the WebAssembly module, as the native harness
// (tests/corpus/harness.cpp) runs it against the shared library: every case's
// calls, the same checks of the contract, and one FNV-1a digest per export
// over every result bit.  The module's bulk interface must give the exports'
// values on every case too.  Runs in Node and in browsers.
//
// The cases come from corpus.wasm (corpus::make); they are copied into the
// library's memory and the exports are called there.  Float results are
// taken as bits by corpus.wasm, which calls the library module to module.

const exportNames = [
  'Rgb2Cmyk_Max',
  'cmp_featLv2',
  'cmp_featLv3PointToLine',
  'Cmp_FeatLv3CMYK',
  'Cmp_FeatLv3Gray',
  'fnVarnelo',
];
const RECORD = 48;
const LIST = 128;
// A signalling NaN no arithmetic makes: shows whether *inkRatio was written.
const UNWRITTEN = 0x7fa5a5a5;
const FIXED_TYPES = [0, 1, 4];

// FNV-1a, 64 bits, in two 32-bit halves.
class Digest {
  hi = 0xcbf29ce4;
  lo = 0x84222325;
  byte(b) {
    const lo = (this.lo ^ b) >>> 0;
    // (hi:lo) * (2^40 + 0x1B3) mod 2^64
    const t = lo * 0x1b3;
    this.lo = t >>> 0;
    this.hi = (Math.imul(this.hi, 0x1b3) + Math.floor(t / 0x100000000) + (lo << 8)) >>> 0;
  }
  word(w) {
    for (let i = 0; i < 32; i += 8) this.byte((w >>> i) & 0xff);
  }
  bytes(u8, start, end) {
    for (let i = start; i < end; ++i) this.byte(u8[i]);
  }
  hex() {
    return this.hi.toString(16).padStart(8, '0') + this.lo.toString(16).padStart(8, '0');
  }
}

// instantiate(bytes, imports) -> WebAssembly.Instance; the caller picks the
// way to load (Node or browser).
export async function runCorpus(libraryBytes, corpusBytes, { onProgress } = {}) {
  const { instance: lib } = await WebAssembly.instantiate(libraryBytes, {});
  const { instance: gen } = await WebAssembly.instantiate(corpusBytes, {
    varnelo: lib.exports,
  });
  const L = lib.exports;
  const G = gen.exports;
  const field = {};
  ['wide', 'clamp', 'prefill', 'a', 'b', 'convertA', 'convertB', 'hasList', 'list',
    'compareType', 'gray', 'refDensity', 'size'].forEach((name, i) => {
    field[name] = G.corpus_layout(i);
  });

  // Working storage in the library's memory: A, B, the list, three records
  // for the conversions, the ratio, the gray level and the reference.
  const base = L.malloc(5 * RECORD + LIST + 32);
  if (base === 0) throw new Error('no memory in the library module');
  const at = { a: base, b: base + RECORD, list: base + 2 * RECORD, out: base + 2 * RECORD + LIST };
  at.ratio = at.out + 3 * RECORD;
  at.gray = at.ratio + 4;
  at.ref = at.ratio + 8;
  at.bulkOut = at.ratio + 12;
  at.bulkRatio = at.ratio + 16;
  at.bulkQuotient = at.ratio + 20;
  const mem = new Uint8Array(L.memory.buffer);
  const mem32 = new Uint32Array(L.memory.buffer);
  const gmem = () => new Uint8Array(G.memory.buffer);
  const gview = () => new DataView(G.memory.buffer);

  const digests = exportNames.map(() => new Digest());
  let violations = 0;
  const messages = [];
  const fail = (index, what) => {
    if (violations++ < 20) messages.push(`case ${index}: ${what}`);
  };
  const untouchedKept = (record, prefill) => {
    for (let i = 16; i < RECORD; ++i) {
      const written = (i >= 20 && i <= 22) || i === 44;
      if (!written && mem[record + i] !== prefill[i]) return false;
    }
    return true;
  };
  const same = (x, y, n) => {
    for (let i = 0; i < n; ++i) if (mem[x + i] !== mem[y + i]) return false;
    return true;
  };
  const ratioBits = () => mem32[at.ratio >>> 2];

  // The bulk interface on the case's records, one pair per call: every
  // value must be the export's.  It refuses a list of more than 30 (the
  // exports read such a list as 30).
  let bulkCompared = 0;
  const sameBits = (index, what, got, want) => {
    ++bulkCompared;
    if (got !== want) fail(index, `${what}: ${got.toString(16)} where the export gives ${want.toString(16)}`);
  };
  const bulkValue = (index, measure, type, list, wantValue, wantRatio) => {
    const status = L.varnelo_compare_records(measure, type, at.a, 0, at.b, 0, 1, list,
      at.bulkOut, measure === 2 ? at.bulkRatio : 0, 1);
    const tooMany = list !== 0 && mem[list + 124] > 30;
    if (status !== (tooMany ? 5 : 0)) return fail(index, `varnelo_compare_records returned ${status}`);
    if (tooMany) return;
    sameBits(index, `varnelo_compare_records measure ${measure}`, mem32[at.bulkOut >>> 2], wantValue);
    if (measure === 2) sameBits(index, 'varnelo_compare_records ratio', mem32[at.bulkRatio >>> 2], wantRatio);
  };

  const cases = G.corpus_cases();
  for (let index = 0; index < cases; ++index) {
    const k = G.corpus_make(index);
    const g = gmem();
    const dv = gview();
    const u32 = (off) => dv.getUint32(k + off, true);
    const wide = [u32(field.wide), u32(field.wide + 4), u32(field.wide + 8)];
    const clamp = dv.getInt32(k + field.clamp, true);
    const prefill = g.slice(k + field.prefill, k + field.prefill + RECORD);
    mem.set(g.subarray(k + field.a, k + field.a + RECORD), at.a);
    mem.set(g.subarray(k + field.b, k + field.b + RECORD), at.b);
    mem.set(g.subarray(k + field.list, k + field.list + LIST), at.list);
    const convertA = g[k + field.convertA];
    const convertB = g[k + field.convertB];
    const hasList = g[k + field.hasList] !== 0;
    const compareType = dv.getInt32(k + field.compareType, true);
    const grayBits = u32(field.gray);
    const refBits = u32(field.refDensity);

    // prepare(): records filled as hosts fill them.
    if (convertA) L.Rgb2Cmyk_Max(mem[at.a + 22], mem[at.a + 21], mem[at.a + 20], at.a, convertA - 1);
    if (convertB) L.Rgb2Cmyk_Max(mem[at.b + 22], mem[at.b + 21], mem[at.b + 20], at.b, convertB - 1);

    // The conversion: clamp 0, the case's clamp, and wide channels.
    const plain = at.out;
    const clamped = at.out + RECORD;
    const wideOut = at.out + 2 * RECORD;
    for (const r of [plain, clamped, wideOut]) mem.set(prefill, r);
    const narrow = wide.map((w) => w & 0xff);
    L.Rgb2Cmyk_Max(narrow[0], narrow[1], narrow[2], plain, 0);
    L.Rgb2Cmyk_Max(narrow[0], narrow[1], narrow[2], clamped, clamp);
    L.Rgb2Cmyk_Max(wide[0], wide[1], wide[2], wideOut, clamp);
    if (!untouchedKept(plain, prefill) || !untouchedKept(clamped, prefill) || !untouchedKept(wideOut, prefill))
      fail(index, 'Rgb2Cmyk_Max wrote a byte it must keep');
    if (!same(wideOut, clamped, RECORD))
      fail(index, 'Rgb2Cmyk_Max read more than the low 8 bits of a channel');

    const list = hasList ? at.list : 0;
    const lv2 = G.corpus_lv2(at.a, at.b, list) >>> 0;
    const lv2Alone = G.corpus_lv2(at.a, at.b, 0) >>> 0;
    const line = G.corpus_line(at.a, at.b, list) >>> 0;
    const lineAlone = G.corpus_line(at.a, at.b, 0) >>> 0;

    mem32[at.ratio >>> 2] = UNWRITTEN;
    const score = G.corpus_cmyk(at.a, at.b, list, compareType, at.ratio) >>> 0;
    const ratio = ratioBits();
    const alone = [];
    for (let t = 0; t < 4; ++t) {
      const type = t < 3 ? FIXED_TYPES[t] : compareType;
      mem32[at.ratio >>> 2] = UNWRITTEN;
      const s = G.corpus_cmyk(at.a, at.b, 0, type, at.ratio) >>> 0;
      const r = ratioBits();
      if (r === UNWRITTEN) fail(index, '*inkRatio not written');
      alone.push(s, r);
    }
    if (ratio === UNWRITTEN) fail(index, '*inkRatio not written');

    mem32[at.gray >>> 2] = grayBits;
    mem32[at.ref >>> 2] = refBits;
    const grayResult = G.corpus_gray(at.gray, at.ref) >>> 0;
    const grayOut = mem32[at.gray >>> 2];
    if (mem32[at.ref >>> 2] !== refBits) fail(index, 'Cmp_FeatLv3Gray wrote *refDensity');

    bulkValue(index, 0, 0, list, lv2);
    bulkValue(index, 0, 0, 0, lv2Alone);
    bulkValue(index, 1, 0, list, line);
    bulkValue(index, 1, 0, 0, lineAlone);
    bulkValue(index, 2, compareType, list, score, ratio);
    for (let t = 0; t < 4; ++t) bulkValue(index, 2, t < 3 ? FIXED_TYPES[t] : compareType, 0, alone[2 * t], alone[2 * t + 1]);
    mem32[at.gray >>> 2] = grayBits;
    if (L.varnelo_gray(at.gray, 0, at.ref, 0, 1, at.bulkQuotient, at.bulkOut, 1) !== 0) fail(index, 'varnelo_gray failed');
    sameBits(index, 'varnelo_gray shortfall', mem32[at.bulkOut >>> 2], grayResult);
    sameBits(index, 'varnelo_gray quotient', mem32[at.bulkQuotient >>> 2], grayOut);

    const answer = L.fnVarnelo();
    if (answer !== 42) fail(index, 'fnVarnelo did not return 42');

    for (const r of [plain, clamped, wideOut]) digests[0].bytes(mem, r, r + RECORD);
    digests[1].word(lv2);
    digests[1].word(lv2Alone);
    digests[2].word(line);
    digests[2].word(lineAlone);
    digests[3].word(score);
    digests[3].word(ratio);
    for (const w of alone) digests[3].word(w);
    digests[4].word(grayResult);
    digests[4].word(grayOut);
    digests[5].word(answer >>> 0);
    if (onProgress && index % 20000 === 0) onProgress(index, cases);
  }
  L.free(base);

  let text = `cases ${cases}\n`;
  exportNames.forEach((name, e) => {
    text += `${name.padEnd(22)} ${digests[e].hex()}\n`;
  });
  return { text, violations, messages, bulkCompared };
}

// The expected digests' file without its '#' comment lines and carriage
// returns, as the native harness reads it.
export function expectedText(file) {
  return file
    .replace(/\r/g, '')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => `${line}\n`)
    .join('');
}
