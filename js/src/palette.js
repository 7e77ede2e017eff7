// SPDX-License-Identifier: MIT
// Palette: a palette indexed once in the module's memory, for many searches
// that each give what nearest gives over its colours.
import {
  booleanOption,
  checkOptions,
  colourOrRows,
  fail,
  kOption,
  parseAlternatives,
  parseColour,
  parseRows,
} from './colour.js';
import { measureOption } from './measures.js';

// A kept palette's rows are in the module already: none to copy per search.
const NO_ROWS = new Uint8Array(0);

// A palette's colours: rows, or an array of colours.
function paletteRows(colours) {
  const rows = Array.isArray(colours)
    ? Uint8Array.from(colours.flatMap((c, i) => parseColour(c, `colours[${i}]`)))
    : parseRows(colours, 'colours', ' or an array of colours');
  if (rows.length === 0) throw fail(RangeError, 'colours', 'none (a palette needs one colour at least)');
  return rows;
}

// The Palette class over one instance of the module: w its exports, the
// rest createApi's helpers.
export function definePalette({ w, maxAlternatives, withMemory, check, search, bytes }) {
  // The safety net for a palette dropped without dispose().
  const registry = new FinalizationRegistry((handle) => w.varnelo_palette_free(handle));

  return class Palette {
    #handle = 0;
    #size;
    #floor;

    constructor(colours, options) {
      const o = checkOptions(options, ['floor'], 'Palette');
      const rows = paletteRows(colours);
      this.#floor = booleanOption(o.floor, 'floor', true) ? 1 : 0;
      this.#size = rows.length / 3;
      // The module writes the palette's address to the first 4 bytes.
      this.#handle = withMemory(4 + rows.length, (base) => {
        bytes().set(rows, base + 4);
        check(w.varnelo_palette_rgb(base + 4, 3, this.#size, base));
        return new DataView(bytes().buffer).getUint32(base, true);
      });
      registry.register(this, this.#handle, this);
    }

    get size() {
      this.#live();
      return this.#size;
    }

    nearest(queries, options) {
      const handle = this.#live();
      const o = checkOptions(options, ['k', 'measure', 'alternatives'], 'palette.nearest');
      const q = colourOrRows(queries, 'queries');
      const k = kOption(o.k, this.#size);
      const { measure, compareType } = measureOption(o.measure);
      const alternatives = parseAlternatives(o.alternatives, maxAlternatives);
      const floor = this.#floor;
      return search(q, k, alternatives, NO_ROWS, (pp, pq, n, list, pi, pv) =>
        w.varnelo_palette_nearest(handle, measure, compareType, pq, 3, n, floor, list, k, pi, pv, 1));
    }

    // Frees the module's memory now; again does nothing.
    dispose() {
      if (this.#handle === 0) return;
      registry.unregister(this);
      w.varnelo_palette_free(this.#handle);
      this.#handle = 0;
    }

    #live() {
      if (this.#handle === 0) throw fail(Error, 'palette', 'disposed (dispose() freed it); make a new Palette');
      return this.#handle;
    }
  };
}
