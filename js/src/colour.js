// SPDX-License-Identifier: MIT
// Colours and options as the package takes them, checked with errors that
// name the argument at fault.

// docs/colours.md: #rrggbb, #rgb (its hash required), rrggbb or r,g,b; spaces
// and tabs around the colour and around each comma.
const HEX6 = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;
const HEX3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const CHANNEL = /^[0-9]+$/;
const BLANKS = /^[ \t]+|[ \t]+$/g;
const SHAPE = 'expected [r, g, b], "#rrggbb", "#rgb", "rrggbb" or "r,g,b"';

export function fail(Type, name, what) {
  return new Type(`varnelo: ${name}: ${what}`);
}

function describe(value) {
  if (typeof value === 'string') return JSON.stringify(value);
  if (Array.isArray(value)) return `an array of ${value.length}`;
  return value === null ? 'null' : typeof value;
}

function channel(value, name, i) {
  if (typeof value !== 'number')
    throw fail(TypeError, name, `channel ${i} is ${describe(value)}, not a number`);
  if (!Number.isInteger(value) || value < 0 || value > 255)
    throw fail(RangeError, name, `channel ${i} is ${value}, expected an integer 0 to 255`);
  return value;
}

// A view of a detached (transferred) ArrayBuffer reads as empty: refuse it
// rather than compare nothing.  ArrayBuffer's own `detached` is newer than
// Node 18; constructing a view on a detached buffer throws everywhere.
export function checkAttached(view, name) {
  const { buffer } = view;
  if (buffer.byteLength === 0 && (buffer.detached ?? isDetached(buffer)))
    throw fail(TypeError, name, 'its ArrayBuffer is detached (transferred or freed)');
  return view;
}

function isDetached(buffer) {
  try {
    new Uint8Array(buffer);
    return false;
  } catch {
    return true;
  }
}

// [r, g, b] of a colour written as text, as every interface reads it.
export function parseColourText(text, name) {
  const core = text.replace(BLANKS, '');
  if (core.includes(',')) {
    const parts = core.split(',').map((p) => p.replace(BLANKS, ''));
    if (parts.length === 3 && parts.every((p) => CHANNEL.test(p))) {
      for (const p of parts)
        if (Number(p) > 255)
          throw fail(RangeError, name, `channel ${JSON.stringify(p)} above 255 in colour ${JSON.stringify(core)}`);
      return parts.map(Number);
    }
  } else {
    let m = HEX6.exec(core);
    if (m) return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
    m = HEX3.exec(core);
    if (m) return [parseInt(m[1], 16) * 17, parseInt(m[2], 16) * 17, parseInt(m[3], 16) * 17];
  }
  throw fail(TypeError, name, `${JSON.stringify(core)} is not a colour (${SHAPE})`);
}

// [r, g, b] of a colour given as [r, g, b] (an array or a typed array of
// three) or as text.
export function parseColour(value, name) {
  if (typeof value === 'string') return parseColourText(value, name);
  if (ArrayBuffer.isView(value)) checkAttached(value, name);
  if ((Array.isArray(value) || (ArrayBuffer.isView(value) && !(value instanceof DataView)))
      && value.length === 3) {
    return [channel(value[0], name, 0), channel(value[1], name, 1), channel(value[2], name, 2)];
  }
  throw fail(TypeError, name, `${describe(value)} is not a colour (${SHAPE})`);
}

// Whether value is one colour rather than rows of colours.
export function isColour(value) {
  return typeof value === 'string' || Array.isArray(value);
}

// One colour as a row, or rows of colours.
export function colourOrRows(value, name) {
  return isColour(value) ? Uint8Array.from(parseColour(value, name)) : parseRows(value, name);
}

// How many of a palette's colours to give: an integer 1 to its size.
export function kOption(value, paletteCount) {
  const k = value === undefined ? 1 : value;
  if (typeof k !== 'number') throw fail(TypeError, 'k', 'not a number');
  if (!Number.isInteger(k) || k < 1 || k > paletteCount)
    throw fail(RangeError, 'k', `${k}, expected an integer 1 to the palette's ${paletteCount} colours`);
  return k;
}

// Checks that options holds only the names given.
export function checkOptions(options, names, fn) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object')
    throw fail(TypeError, 'options', `${fn} takes an options object, not ${describe(options)}`);
  for (const key of Object.keys(options))
    if (!names.includes(key))
      throw fail(TypeError, 'options', `${fn} has no option "${key}" (it has ${names.join(', ')})`);
  return options;
}

export function booleanOption(value, name, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== 'boolean') throw fail(TypeError, name, `${describe(value)} is not true or false`);
  return value;
}

// Old option names of 1.0, each warned of once.
const warned = new Set();
export function deprecated(old, now) {
  if (warned.has(old)) return;
  warned.add(old);
  const text = `varnelo: ${old} is deprecated; use ${now}`;
  if (typeof process !== 'undefined' && typeof process.emitWarning === 'function')
    process.emitWarning(text, 'DeprecationWarning');
  else console.warn(text);
}

export const DEFAULT_COMPARE_TYPE = 1;

// The compare type of options.compareType (or its old name type): any
// 32-bit integer (0 rgb, 1 line, 4 ink line; others score the ratio alone).
export function compareType(options) {
  let value = options.compareType;
  if (options.type !== undefined) {
    if (value !== undefined)
      throw fail(TypeError, 'options', 'compareType or its old name type, not both');
    deprecated('the option "type"', '"compareType"');
    value = options.type;
  }
  if (value === undefined) return DEFAULT_COMPARE_TYPE;
  if (typeof value !== 'number') throw fail(TypeError, 'compareType', `${describe(value)} is not a number`);
  if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff)
    throw fail(RangeError, 'compareType', `${value} is not a 32-bit integer (0, 1, 2 or 4)`);
  return value;
}

// A gray level: a number 0 (black) to 255 (white).
export function grayLevel(value, name) {
  if (typeof value !== 'number') throw fail(TypeError, name, `${describe(value)} is not a number`);
  if (!(value >= 0 && value <= 255)) throw fail(RangeError, name, `${value} is outside 0 to 255`);
  return value;
}

// The alternatives: an array of at most `max` colours.
export function parseAlternatives(value, max) {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value))
    throw fail(TypeError, 'alternatives', `${describe(value)} is not an array of colours`);
  if (value.length > max)
    throw fail(RangeError, 'alternatives', `${value.length} colours, at most ${max}`);
  return value.map((c, i) => parseColour(c, `alternatives[${i}]`));
}

// Rows of colours: a Uint8Array (or Uint8ClampedArray) of red, green, blue
// triples; `also` names what else the argument may be.
export function parseRows(value, name, also = ' or a colour') {
  if (!(value instanceof Uint8Array || value instanceof Uint8ClampedArray))
    throw fail(TypeError, name, `${describe(value)} is not a Uint8Array of RGB triples${also}`);
  checkAttached(value, name);
  if (value.length % 3 !== 0)
    throw fail(RangeError, name, `length ${value.length} is not a multiple of 3 (RGB triples)`);
  return value;
}
