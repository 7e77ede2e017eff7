// SPDX-License-Identifier: MIT
// The playground in headless Chromium: for a table of colour pairs the page
// shows the values the native tool prints with --json, it raises no console
// error, its state travels in the address, and its screenshot shows the
// heat map.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { request } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { open } from '../../js/browser/chromium.mjs';
import { repositoryRoot } from '../../js/browser/static.mjs';
import { table } from '../../js/test/tables.mjs';
import { servePlayground } from '../serve.mjs';

const tool = process.env.VARNELO_TOOL || join(repositoryRoot, 'build-wasm/native/tools/varnelo/varnelo');
const screenshot = process.env.VARNELO_SCREENSHOT || join(repositoryRoot, 'build-wasm/playground.png');

// The page's measures (data-measure of its table rows) and where the tool's
// JSON holds each: the one place that knows the tool's field names.
const scoreOf = (type) => (json) => json.scores.find((s) => s.type === type).score;
const FROM_TOOL = {
  rgb: (json) => json.rgb_distance,
  line: (json) => json.line_distance,
  ratio: (json) => json.ink_ratio,
  score0: scoreOf(0),
  score1: scoreOf(1),
  score2: scoreOf(2),
  score4: scoreOf(4),
};
// JSON carries infinities and NaN as the strings printf writes.
const number = (v) => (typeof v === 'string' ? { inf: Infinity, '-inf': -Infinity, nan: NaN }[v] : v);

const thirty = Array.from({ length: 30 }, (_, i) => `#${((i * 0x2f1d37 + 0x1234) & 0xffffff).toString(16).padStart(6, '0')}`);
const PAIRS = [
  { a: '#e07a5f', b: '#3d405b' },
  { a: '#000000', b: '#ffffff' },
  { a: '#ff0000', b: '#800000' }, // on the line through black
  { a: '#123456', b: '#123456', floor: false },
  { a: '#000000', b: '#010101', floor: false }, // black: no line
  { a: '#ffffff', b: '#fefefe', alternatives: ['#000000'] },
  { a: '#336699', b: '#996633', alternatives: ['#81b29a', '#f2cc8f', '#2a9d8f'] },
  { a: '#0a0b0c', b: '#c0ffee', alternatives: thirty, floor: false },
  { a: '#fafafa', b: '#050505', alternatives: thirty.slice(0, 7) },
];

function toolValues({ a, b, alternatives = [], floor = true }) {
  const args = ['compare', a, b, ...alternatives.flatMap((c) => ['--alternative', c]), '--json'];
  if (!floor) args.push('--no-floor');
  return JSON.parse(execFileSync(tool, args, { encoding: 'utf8' }));
}

function hashOf({ a, b, alternatives = [], floor = true }, extra = '') {
  const p = new URLSearchParams({ a: a.slice(1), b: b.slice(1) });
  if (alternatives.length) p.set('alt', alternatives.map((c) => c.slice(1)).join(','));
  if (!floor) p.set('floor', '0');
  return `#${p}${extra}`;
}

let session;
let page;
const problems = [];
let loads = 0;

async function load(hash) {
  // A query that changes makes every visit a fresh load of the page.
  await page.goto(`${session.url}/web/?visit=${++loads}${hash}`);
  await page.waitForSelector('html[data-ready]');
}
const shown = () => page.$$eval('#measures tr', (rows) =>
  Object.fromEntries(rows.map((r) => [r.dataset.measure, r.querySelector('.value').textContent])));

before(async () => {
  assert.ok(existsSync(tool), `the native tool at ${tool} (VARNELO_TOOL)`);
  session = await open(servePlayground);
  page = await session.browser.newPage({ viewport: { width: 1360, height: 860 } });
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
});
after(async () => session && session.close());

test('the page shows the values the native tool prints', async () => {
  for (const pair of PAIRS) {
    await load(hashOf(pair));
    const page_ = await shown();
    const json = toolValues(pair);
    assert.deepEqual(Object.keys(page_).sort(), Object.keys(FROM_TOOL).sort());
    for (const [measure, fromTool] of Object.entries(FROM_TOOL)) {
      const want = Math.fround(number(fromTool(json)));
      const got = Math.fround(Number(page_[measure]));
      assert.ok(Object.is(got, want), `${pair.a} ${pair.b} (${(pair.alternatives || []).length} alternatives): `
        + `${measure} page ${page_[measure]}, tool ${fromTool(json)}`);
    }
  }
});

test('typed colours, the address and the map pointer', async () => {
  await load('');
  await page.fill('#text-a', '51,102,153');
  await page.fill('#text-b', '#c0ffee');
  await page.waitForFunction(() => location.hash.includes('b=c0ffee'));
  assert.match(await page.evaluate(() => location.hash), /a=336699/);
  const typed = await shown();
  assert.equal(Math.fround(Number(typed.rgb)), Math.fround(number(toolValues({ a: '#336699', b: '#c0ffee' }).rgb_distance)));
  // A colour not finished is marked and named beside its field, and no
  // value shows until it reads; leaving the field brings the last one back.
  await page.fill('#text-b', '#c0ffe');
  assert.equal(await page.getAttribute('#text-b', 'class'), 'invalid');
  assert.match(await page.textContent('#error-b'), /B: "#c0ffe" is not a colour/);
  assert.ok(Object.values(await shown()).every((x) => x === '—'));
  await page.click('h1');
  assert.equal(await page.inputValue('#text-b'), '#c0ffee');
  assert.ok(await page.isHidden('#error-b'));
  assert.deepEqual(await shown(), typed);
  // The shared address brings the same state back.
  const url = page.url();
  await page.goto('about:blank');
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  assert.deepEqual(await shown(), typed);
  // Clicking the map makes that colour B: red grows to the right, green
  // upwards, at A's blue: the middle is red and green 128, give or take
  // the pointer's rounding.  The readout shows the colour clicked.
  const box = await page.locator('#heat').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const b = await page.inputValue('#text-b');
  const [red, green, blue] = [1, 3, 5].map((i) => parseInt(b.slice(i, i + 2), 16));
  assert.ok(Math.abs(red - 128) <= 1 && Math.abs(green - 128) <= 1 && blue === 0x99, b);
  assert.ok((await page.textContent('#readout-text')).startsWith(b));
});

test('the colour fields read as the shared table says, and show nothing unfinished', async () => {
  await load(hashOf({ a: '#000000', b: '#123456' }));
  const toolFor = (colour) => toolValues({ a: '#000000', b: colour });
  for (const row of table('tests/colours.tsv').filter((r) => r.kind === 'colour')) {
    const text = JSON.parse(row.input);
    if (/[\r\n]/.test(text)) continue; // a text field cannot hold a line break
    await page.fill('#text-b', text);
    const values = await shown();
    if (row.result === 'error') {
      assert.equal(await page.getAttribute('#text-b', 'class'), 'invalid', row.input);
      assert.ok((await page.textContent('#error-b')).includes(row.message), row.input);
      assert.ok(Object.values(values).every((x) => x === '—'), `${row.input}: ${JSON.stringify(values)}`);
    } else {
      assert.ok(await page.isHidden('#error-b'), row.input);
      assert.equal(await page.textContent('#swatch-b span'), `B  ${row.result}`, row.input);
      assert.equal(Math.fround(Number(values.rgb)), Math.fround(number(toolFor(row.result).rgb_distance)), row.input);
    }
  }
  // Typing 300,0,0 never shows #330000's values on the way.
  await page.fill('#text-b', '');
  for (const key of '300,0,0') {
    await page.keyboard.type(key);
    const values = Object.values(await shown());
    assert.ok(values.every((x) => x === '—'), `${await page.inputValue('#text-b')}: ${values}`);
  }
  assert.match(await page.textContent('#error-b'), /channel "300" above 255/);
});

test('a hostile address falls back to what makes sense', async () => {
  const many = Array.from({ length: 40 }, (_, i) => (i % 2 ? 'zz' : 'abcdef')).join(',');
  await load(`#a=%00%ff&b=${'f'.repeat(5000)}&alt=${many},,&measure=<script>&plane=__proto__&floor=2`);
  assert.equal(await page.inputValue('#text-a'), '#e07a5f');
  assert.equal(await page.locator('#alt-list li').count(), 15); // the good ones of the first 30
  assert.equal(await page.inputValue('#map-measure'), 'rgb');
  assert.equal(await page.inputValue('#map-plane'), 'rg');
  assert.ok(await page.isChecked('#floor'));
  await load('#alt=' + Array(31).fill('ffffff').join(','));
  assert.equal(await page.locator('#alt-list li').count(), 30);
  assert.ok(await page.isDisabled('#add-alt'));
  await load('#a=2a9d8f&b=e9c46a&plane=hl&measure=score4');
  assert.equal(await page.textContent('#axis-x'), 'hue →');
  assert.equal(await page.inputValue('#map-measure'), 'score4');
  await load('#a=2a9d8f&b=e9c46a&measure=line-distance'); // a name of the page's first version
  assert.equal(await page.inputValue('#map-measure'), 'line');
});

test('on a phone the page is one column and never scrolls sideways', async () => {
  const phone = await session.browser.newPage({ viewport: { width: 390, height: 844 } });
  try {
    const state = hashOf({ a: '#e07a5f', b: '#3d405b', alternatives: thirty.slice(0, 4) }, '&plane=hl');
    for (const width of [390, 360]) {
      await phone.setViewportSize({ width, height: 800 });
      await phone.goto(`${session.url}/web/${state}`);
      await phone.waitForSelector('html[data-ready]');
      const { scrollWidth, clientWidth } = await phone.evaluate(() => document.documentElement);
      assert.equal(scrollWidth, clientWidth, `${width} px: the page is ${scrollWidth} px wide`);
      const lefts = await phone.$$eval('.panel', (panels) => panels.map((p) => p.getBoundingClientRect().left));
      assert.equal(new Set(lefts).size, 1, `${width} px: panels start at ${lefts}`);
      const path = screenshot.replace(/\.png$/, `-${width}.png`);
      await phone.screenshot({ path, fullPage: true });
      console.log(`screenshot ${path}: ${width} px wide, one column`);
    }
  } finally {
    await phone.close();
  }
});

test('the server serves the page and refuses the rest of the checkout', async () => {
  // The path goes out as written: no client-side resolution of "..".
  const status = (path) => new Promise((resolve, reject) => {
    request(`${session.url}${path}`, { path }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', reject).end();
  });
  const cases = [
    ['/web/', 200], ['/web/playground.js', 200], ['/js/src/index.js', 200], ['/js/dist/varnelo.wasm', 200], ['/js/corpus/', 404],
    ['/web', 301], ['/.git/config', 404], ['/.git/', 404], ['/../', 404], ['/web/../.git/config', 404],
    ['/web/..%2f.git%2fconfig', 404], ['/web/%2e%2e/%2e%2e/etc/passwd', 404], ['/../../../etc/passwd', 404],
    ['/web/..%5c..%5cREADME.md', 404], ['/README.md', 404], ['/', 404], ['/js/package.json', 404],
    ['/web/%00', 404], ['/web/%zz', 404], ['/js/src/', 404],
  ];
  for (const [path, want] of cases) assert.equal(await status(path), want, path);
});

test('the screenshot shows the heat map; no console errors', async () => {
  await load(hashOf({ a: '#e07a5f', b: '#3d405b', alternatives: ['#81b29a', '#f2cc8f', '#2a9d8f'] },
    '&measure=score1&plane=rg'));
  const box = await page.locator('#heat').boundingBox();
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.4);
  mkdirSync(dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  // The map's part of the screenshot, read back as pixels in the browser.
  const png = await page.screenshot({ clip: box });
  const stats = await page.evaluate(async (base64) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const { data } = ctx.getImageData(0, 0, image.width, image.height);
    let sum = 0;
    let sum2 = 0;
    const colours = new Set();
    for (let i = 0; i < data.length; i += 4) {
      const y = 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
      sum += y;
      sum2 += y * y;
      colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    }
    const n = data.length / 4;
    return { variance: sum2 / n - (sum / n) ** 2, colours: colours.size };
  }, png.toString('base64'));
  assert.ok(stats.variance > 200, `luminance variance ${stats.variance}`);
  assert.ok(stats.colours > 1000, `${stats.colours} colours`);
  console.log(`screenshot ${screenshot}: heat map luminance variance ${stats.variance.toFixed(0)}, ${stats.colours} colours`);
  assert.deepEqual(problems, []);
});
