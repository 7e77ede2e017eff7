// SPDX-License-Identifier: MIT
// The playground: colours A and B, their alternatives, every measure of the
// library live, and a heat map of one measure over a plane of colours
// around A.  The page's state lives in the address's hash.
import * as varnelo from '../js/src/index.js';

// The rows of the table: the package's measures, by their names in every
// interface, with A's ink ratio after the distances.
const kindOf = (m) => (m.largerIsBetter ? 'score' : 'distance');
const MEASURES = varnelo.measures.map((m) => ({
  id: m.name, label: m.name, note: m.description, kind: kindOf(m), type: m.compareType,
}));
MEASURES.splice(MEASURES.findIndex((m) => m.kind === 'score'), 0,
  { id: 'ratio', label: 'ink ratio', note: "B's weakest ink relative to A's", kind: 'ratio', type: 2 });
// The measure names of the page's first version, in addresses shared then.
const oldId = (id) => (id || '').replace(/^(rgb|line)-distance$/, '$1').replace(/^score-/, 'score')
  .replace(/^ink-ratio$/, 'ratio');
const CHANNEL = ['red', 'green', 'blue'];
// A plane of colours through A: its colour at map pixel (x, y), 0 to 255
// each with y = 0 at the top, and where a colour lies on it.
const rgbPlane = (x, y, fixed, label) => ({
  label,
  axes: [CHANNEL[x], CHANNEL[y]],
  key: (a) => a[fixed],
  fill(rows, a) {
    for (let py = 0; py < 256; ++py) {
      for (let px = 0; px < 256; ++px) {
        const i = (py * 256 + px) * 3;
        rows[i + x] = px;
        rows[i + y] = 255 - py;
        rows[i + fixed] = a[fixed];
      }
    }
  },
  position: (c) => [c[x], 255 - c[y]],
});
const hueLightness = {
  label: "hue × lightness, A's saturation",
  axes: ['hue', 'lightness'],
  key: (a) => rgbToHsl(a)[1].toFixed(4),
  fill(rows, a) {
    const saturation = rgbToHsl(a)[1];
    for (let py = 0; py < 256; ++py) {
      for (let px = 0; px < 256; ++px) {
        rows.set(hslToRgb((px + 0.5) / 256, saturation, (255 - py) / 255), (py * 256 + px) * 3);
      }
    }
  },
  position(c) {
    const [h, , l] = rgbToHsl(c);
    return [Math.min(255, Math.floor(h * 256)), Math.round(255 - l * 255)];
  },
};
const PLANES = {
  rg: rgbPlane(0, 1, 2, "red × green, at A's blue"),
  rb: rgbPlane(0, 2, 1, "red × blue, at A's green"),
  gb: rgbPlane(1, 2, 0, "green × blue, at A's red"),
  hl: hueLightness,
};

// Hue, saturation and lightness, each 0 to 1.
function rgbToHsl([r, g, b]) {
  const max = Math.max(r, g, b) / 255;
  const min = Math.min(r, g, b) / 255;
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return [0, 0, l];
  const s = d / (1 - Math.abs(2 * l - 1));
  const [R, G, B] = [r / 255, g / 255, b / 255];
  let h = max === R ? ((G - B) / d) % 6 : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
  h /= 6;
  return [h < 0 ? h + 1 : h, s, l];
}
function hslToRgb(h, s, l) {
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h * 6) % 2) - 1));
  const m = l - c / 2;
  const [r, g, b] = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]][Math.min(5, Math.floor(h * 6))];
  return [r, g, b].map((v) => Math.min(255, Math.max(0, Math.round((v + m) * 255))));
}
// Viridis: even in lightness, readable in gray and by most colour-blind eyes.
const STOPS = ['#440154', '#482878', '#3e4989', '#31688e', '#26828e', '#1f9e89', '#35b779',
  '#6ece58', '#b5de2b', '#fde725'].map(parseHex);

const $ = (id) => document.getElementById(id);
const state = { a: [224, 122, 95], b: [61, 64, 91], alternatives: [], floor: true, measure: 'rgb', plane: 'rg' };
// Fields whose text is not (yet) a colour: while any is, no value shows.
const unfinished = new Set();

function parseHex(text) {
  const n = parseInt(text.slice(1), 16);
  return [n >> 16, (n >> 8) & 255, n & 255];
}
const hex = (c) => `#${c.map((x) => x.toString(16).padStart(2, '0')).join('')}`;

// What a person types, read as every interface reads it (docs/colours.md);
// the package says what is wrong.
const readColour = (text, name) => varnelo.parseColour(text, name);

// C's %.9g, as the native tool prints a float: nine significant digits.
export function formatG(x) {
  if (!Number.isFinite(x)) return Number.isNaN(x) ? 'nan' : x > 0 ? 'inf' : '-inf';
  if (x === 0) return Object.is(x, -0) ? '-0' : '0';
  const [mantissa, exp] = x.toExponential(8).split('e');
  const e = Number(exp);
  const strip = (s) => (s.includes('.') ? s.replace(/0+$/, '').replace(/\.$/, '') : s);
  if (e < -4 || e >= 9) return `${strip(mantissa)}e${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
  return strip(x.toFixed(8 - e));
}

function measuresOf(a, b) {
  const alternatives = state.alternatives;
  const values = {
    rgb: varnelo.rgbDistance(a, b, { alternatives }),
    line: varnelo.lineDistance(a, b, { alternatives }),
  };
  for (const m of MEASURES.filter((x) => x.kind === 'score')) {
    const r = varnelo.compareCmyk(a, b, { compareType: m.type, alternatives, floor: state.floor });
    values[m.id] = r.score;
    values.ratio = r.ratio;
  }
  return values;
}

// --- Heat map -----------------------------------------------------------------

const plane = { key: '', rows: new Uint8Array(256 * 256 * 3) };
let mapValues = new Float32Array(0);
let mapRange = [0, 1];

function planeRows() {
  const p = PLANES[state.plane];
  const key = `${state.plane}:${p.key(state.a)}`;
  if (plane.key !== key) {
    p.fill(plane.rows, state.a);
    plane.key = key;
  }
  return plane.rows;
}

function mapMeasure(rows) {
  const m = MEASURES.find((x) => x.id === state.measure);
  const options = { alternatives: state.alternatives };
  if (m.id === 'rgb') return varnelo.rgbDistanceMany(state.a, rows, options);
  if (m.id === 'line') return varnelo.lineDistanceMany(state.a, rows, options);
  const r = varnelo.compareCmykMany(state.a, rows, { ...options, compareType: m.type, floor: state.floor });
  return m.kind === 'ratio' ? r.ratio : r.score;
}

function colourAt(t) {
  const s = Math.min(Math.max(t, 0), 1) * (STOPS.length - 1);
  const i = Math.min(Math.floor(s), STOPS.length - 2);
  const f = s - i;
  return STOPS[i].map((c, j) => Math.round(c + (STOPS[i + 1][j] - c) * f));
}

function drawMap() {
  mapValues = mapMeasure(planeRows());
  const m = MEASURES.find((x) => x.id === state.measure);
  let hi = 1;
  if (m.kind !== 'distance') for (const v of mapValues) if (v > hi) hi = v;
  mapRange = [0, hi];
  const ctx = $('heat').getContext('2d');
  const image = ctx.createImageData(256, 256);
  const lut = Array.from({ length: 256 }, (_, i) => colourAt(i / 255));
  for (let i = 0; i < mapValues.length; ++i) {
    const c = lut[Math.round(Math.min(Math.max(mapValues[i] / hi, 0), 1) * 255) || 0];
    image.data.set(c, i * 4);
    image.data[i * 4 + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);

  const bar = $('bar').getContext('2d');
  const strip = bar.createImageData(1, 256);
  for (let y = 0; y < 256; ++y) {
    strip.data.set(lut[255 - y], y * 4);
    strip.data[y * 4 + 3] = 255;
  }
  bar.putImageData(strip, 0, 0);
  $('bar-max').textContent = formatG(Math.fround(hi)).slice(0, 6);
  $('bar-min').textContent = '0';
  $('bar-label').textContent = m.kind === 'distance' ? 'far' : 'better';

  const p = PLANES[state.plane];
  const place = (el, c) => {
    const [x, y] = p.position(c);
    el.style.left = `${((x + 0.5) / 256) * 100}%`;
    el.style.top = `${((y + 0.5) / 256) * 100}%`;
  };
  place($('marker-a'), state.a);
  place($('marker-b'), state.b);
  const frame = $('heat').parentElement;
  frame.querySelectorAll('.marker.alt').forEach((el) => el.remove());
  state.alternatives.forEach((c, i) => {
    const el = document.createElement('div');
    el.className = 'marker alt';
    el.title = `alternative ${i + 1}, ${hex(c)}`;
    el.dataset.n = String(i + 1);
    place(el, c);
    frame.append(el);
  });
  $('axis-x').textContent = `${p.axes[0]} →`;
  $('axis-y').textContent = `${p.axes[1]} →`;
}

function readAt(event) {
  const box = $('heat').getBoundingClientRect();
  const x = Math.min(255, Math.max(0, Math.floor(((event.clientX - box.left) / box.width) * 256)));
  const y = Math.min(255, Math.max(0, Math.floor(((event.clientY - box.top) / box.height) * 256)));
  const i = y * 256 + x;
  return { colour: Array.from(plane.rows.subarray(i * 3, i * 3 + 3)), value: mapValues[i] };
}

// --- The page -----------------------------------------------------------------

function buildTable() {
  const body = $('measures');
  for (const m of MEASURES) {
    const tr = document.createElement('tr');
    tr.dataset.measure = m.id;
    tr.innerHTML = `<th scope="row"><span class="name"></span><span class="note"></span></th>
      <td class="value"></td><td class="meter"><span></span></td>`;
    tr.querySelector('.name').textContent = m.label;
    tr.querySelector('.note').textContent = m.note;
    tr.addEventListener('click', () => {
      state.measure = m.id;
      update();
    });
    tr.title = 'Show this measure on the map';
    body.append(tr);
    const option = new Option(m.label, m.id);
    $('map-measure').append(option);
  }
  for (const [id, p] of Object.entries(PLANES)) $('map-plane').append(new Option(p.label, id));
}

function renderAlternatives() {
  const list = $('alt-list');
  list.replaceChildren();
  state.alternatives.forEach((c, i) => {
    const li = document.createElement('li');
    li.innerHTML = `<input type="color"><input type="text" spellcheck="false" autocomplete="off">
      <button type="button" class="remove" title="Remove">×</button><p class="field-error" hidden></p>`;
    const [pick, text, remove, error] = li.children;
    pick.value = hex(c);
    text.value = hex(c);
    pick.setAttribute('aria-label', `Pick alternative ${i + 1}`);
    text.setAttribute('aria-label', `Alternative ${i + 1}`);
    pick.addEventListener('input', () => {
      state.alternatives[i] = parseHex(pick.value);
      text.value = pick.value;
      update();
    });
    text.addEventListener('input', () => {
      const c2 = tryRead(text, `alternative ${i + 1}`, error);
      if (c2) {
        state.alternatives[i] = c2;
        pick.value = hex(c2);
        update();
      }
    });
    text.addEventListener('blur', () => {
      text.value = hex(state.alternatives[i]);
      settle(text, error, null);
      update();
    });
    remove.addEventListener('click', () => {
      state.alternatives.splice(i, 1);
      renderAlternatives();
      update();
    });
    list.append(li);
  });
  for (const input of unfinished) if (!input.isConnected) unfinished.delete(input);
  $('alt-count').textContent = `${state.alternatives.length} / ${varnelo.maxAlternatives}`;
  $('add-alt').disabled = state.alternatives.length >= varnelo.maxAlternatives;
}

// A field's colour, or null while its text is not one: then the field is
// marked, the message shows beside it and the values are withheld.
function tryRead(input, name, message) {
  try {
    const c = readColour(input.value, name);
    settle(input, message, null);
    return c;
  } catch (e) {
    settle(input, message, e.message.replace(/^varnelo: /, ''));
    withhold();
    return null;
  }
}

function settle(input, message, error) {
  input.classList.toggle('invalid', error !== null);
  input.setAttribute('aria-invalid', String(error !== null));
  message.textContent = error ?? '';
  message.hidden = error === null;
  if (error === null) unfinished.delete(input);
  else unfinished.add(input);
}

// No value for a colour not yet finished: dashes, and the map dimmed.
function withhold() {
  for (const tr of $('measures').children) {
    tr.querySelector('.value').textContent = '—';
    tr.querySelector('.meter span').style.width = '0';
  }
  document.querySelector('.layout').classList.add('unfinished');
}

function writeHash() {
  const params = new URLSearchParams();
  params.set('a', hex(state.a).slice(1));
  params.set('b', hex(state.b).slice(1));
  if (state.alternatives.length) params.set('alt', state.alternatives.map((c) => hex(c).slice(1)).join(','));
  if (!state.floor) params.set('floor', '0');
  params.set('measure', state.measure);
  params.set('plane', state.plane);
  const hash = `#${params}`;
  if (location.hash !== hash) history.replaceState(null, '', hash);
}

function readHash() {
  const params = new URLSearchParams(location.hash.slice(1));
  const colour = (text, fallback) => {
    try {
      return text ? readColour(text, 'colour') : fallback;
    } catch {
      return fallback;
    }
  };
  state.a = colour(params.get('a'), state.a);
  state.b = colour(params.get('b'), state.b);
  const alts = params.get('alt');
  state.alternatives = alts ? alts.split(',').slice(0, varnelo.maxAlternatives).map((t) => colour(t, null)).filter(Boolean) : [];
  state.floor = params.get('floor') !== '0';
  const measure = oldId(params.get('measure'));
  if (MEASURES.some((m) => m.id === measure)) state.measure = measure;
  if (Object.hasOwn(PLANES, params.get('plane'))) state.plane = params.get('plane');
}

function showColours() {
  for (const [key, colour] of [['a', state.a], ['b', state.b]]) {
    const text = $(`text-${key}`);
    if (document.activeElement !== text) text.value = hex(colour);
    $(`pick-${key}`).value = hex(colour);
    const swatch = $(`swatch-${key}`);
    swatch.style.background = hex(colour);
    swatch.classList.toggle('light', luminance(colour) > 0.5);
    swatch.querySelector('span').textContent = `${key.toUpperCase()}  ${hex(colour)}`;
  }
  $('floor').checked = state.floor;
  $('map-measure').value = state.measure;
  $('map-plane').value = state.plane;
}

function luminance(c) {
  return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;
}

function update() {
  showColours();
  if (unfinished.size) {
    withhold();
    return;
  }
  document.querySelector('.layout').classList.remove('unfinished');
  const values = measuresOf(state.a, state.b);
  for (const tr of $('measures').children) {
    const m = MEASURES.find((x) => x.id === tr.dataset.measure);
    const v = values[m.id];
    tr.querySelector('.value').textContent = formatG(v);
    const scale = m.kind === 'distance' ? 1 : Math.max(1, v);
    tr.querySelector('.meter span').style.width = `${Math.min(Math.max(v / scale, 0), 1) * 100}%`;
    tr.classList.toggle('shown', m.id === state.measure);
  }
  drawMap();
  writeHash();
}

function wire() {
  for (const key of ['a', 'b']) {
    $(`pick-${key}`).addEventListener('input', (e) => {
      state[key] = parseHex(e.target.value);
      update();
    });
    $(`text-${key}`).addEventListener('input', (e) => {
      const c = tryRead(e.target, key.toUpperCase(), $(`error-${key}`));
      if (c) {
        state[key] = c;
        update();
      }
    });
    // Leaving an unfinished field brings its last colour back.
    $(`text-${key}`).addEventListener('blur', (e) => {
      e.target.value = hex(state[key]);
      settle(e.target, $(`error-${key}`), null);
      update();
    });
  }
  $('swap').addEventListener('click', () => {
    [state.a, state.b] = [state.b, state.a];
    update();
  });
  $('floor').addEventListener('change', (e) => {
    state.floor = e.target.checked;
    update();
  });
  $('add-alt').addEventListener('click', () => {
    if (state.alternatives.length >= varnelo.maxAlternatives) return;
    const last = state.alternatives.at(-1) ?? state.b;
    state.alternatives.push(last.map((x, i) => (x + 24 * (i + 1)) % 256));
    renderAlternatives();
    update();
  });
  $('map-measure').addEventListener('change', (e) => {
    state.measure = e.target.value;
    update();
  });
  $('map-plane').addEventListener('change', (e) => {
    state.plane = e.target.value;
    update();
  });
  const heat = $('heat');
  const readout = (e) => {
    const { colour, value } = readAt(e);
    const m = MEASURES.find((x) => x.id === state.measure);
    $('readout-swatch').hidden = false;
    $('readout-swatch').style.background = hex(colour);
    $('readout-text').textContent = `${hex(colour)}  ${colour.join(', ')}   ${m.label}: ${formatG(value)}`;
    return colour;
  };
  heat.addEventListener('pointermove', readout);
  heat.addEventListener('click', (e) => {
    state.b = readout(e);
    update();
  });
  window.addEventListener('hashchange', () => {
    readHash();
    renderAlternatives();
    update();
  });
}

buildTable();
readHash();
renderAlternatives();
wire();
update();
document.documentElement.dataset.ready = 'true';
