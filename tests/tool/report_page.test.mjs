// SPDX-License-Identifier: MIT
// The HTML report of varnelo diff --report in headless Chromium, opened from
// the file system: file names that are markup show as text and run nothing,
// every picture loads, a thumbnail enlarges, the filter hides the pairs that
// passed, and a phone never scrolls sideways.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { open } from '../../js/browser/chromium.mjs';
import { repositoryRoot } from '../../js/browser/static.mjs';

const tool = process.env.VARNELO_TOOL || join(repositoryRoot, 'build-wasm/native/tools/varnelo/varnelo');
const screenshot = process.env.VARNELO_REPORT_SCREENSHOT || join(repositoryRoot, 'build-wasm/report.png');

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let c = 0xffffffff;
  for (const b of body) c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE((c ^ 0xffffffff) >>> 0);
  return Buffer.concat([head, body, tail]);
}
// An 8-bit RGB PNG; colour(x, y) gives [r, g, b].
function png(width, height, colour) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) raw.set(colour(x, y), y * (width * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const HOSTILE = [
  '<img src=x onerror=alert(1)>.png',
  '"><script>alert(2)</script>.png',
  "it's & \"that\".png",
  'ünïcødé/画像 テスト.png',
];
const scene = (x, y) => [(x * 4) & 255, (y * 3) & 255, 160];
const changed = (x, y) => (Math.abs(x - 60) < 12 && Math.abs(y - 40) < 8 ? [250, 40, 20] : scene(x, y));

let root;
let session;
let url;
const problems = [];

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'varnelo-report-'));
  const put = (side, name, data) => {
    const path = join(root, side, name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, data);
  };
  for (const [i, name] of HOSTILE.entries()) {
    put('ref', name, png(160, 100, scene));
    put('test', name, png(160, 100, i % 2 ? changed : scene));
  }
  put('ref', 'screens/small.png', png(24, 16, scene));
  put('test', 'screens/small.png', png(24, 16, scene));
  put('ref', 'gone.png', png(8, 8, scene));
  const run = spawnSync(tool, ['diff', join(root, 'ref'), join(root, 'test'), '--report', join(root, 'report'),
    '--fail-above', 'max=0.1'], { encoding: 'utf8' });
  assert.equal(run.status, 1, run.stderr);
  url = pathToFileURL(join(root, 'report', 'index.html')).href;
  // From the file system: no server.
  session = await open(async () => ({ server: { close() {} }, url }));
});
after(async () => {
  if (session) await session.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

async function load(viewport) {
  const page = await session.browser.newPage({ viewport });
  page.on('dialog', (d) => {
    problems.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`not loaded: ${r.url()}`));
  await page.goto(url);
  return page;
}

test('file names show as text and nothing runs', async () => {
  const page = await load({ width: 1280, height: 800 });
  const names = await page.$$eval('article h2 code', (codes) => codes.map((c) => c.textContent));
  assert.deepEqual([...names].sort(), [...HOSTILE, 'gone.png', 'screens/small.png'].sort());
  assert.equal(await page.locator('script').count(), 0);
  // Only the report's own pictures, by number.
  const sources = await page.$$eval('img', (imgs) => imgs.map((i) => i.getAttribute('src')));
  assert.ok(sources.length > 0 && sources.every((s) => /^\d{4}-(reference|test|heat|overlay)\.png$/.test(s)), sources);
  assert.deepEqual(problems, []);
  await page.close();
});

test('every picture loads from the file system, enlarges and filters', async () => {
  const page = await load({ width: 1280, height: 800 });
  for (const img of await page.locator('figure img').all()) {
    await img.scrollIntoViewIfNeeded();
    await page.waitForFunction((el) => el.complete, await img.elementHandle());
    assert.ok(await img.evaluate((el) => el.naturalWidth > 0), await img.getAttribute('src'));
  }
  // Failing pairs first; a click on a thumbnail shows it over the page, a
  // click on that takes it away.
  assert.match(await page.locator('article').first().getAttribute('class'), /^failed\b/);
  const first = page.locator('figure a').first();
  const zoom = page.locator(`[id="${(await first.getAttribute('href')).slice(1)}"]`);
  assert.ok(await zoom.isHidden());
  await first.click();
  assert.ok(await zoom.isVisible());
  await zoom.click();
  assert.ok(await zoom.isHidden());
  await page.click('label[for=show-failing]');
  assert.equal(await page.locator('article.passed').first().isVisible(), false);
  assert.equal(await page.locator('article.failed').first().isVisible(), true);
  await page.click('label[for=show-all]');
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-1280.png'), fullPage: true });
  console.log(`screenshot ${screenshot.replace(/\.png$/, '-1280.png')}: the report at 1280 px`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a phone the report never scrolls sideways', async () => {
  const page = await load({ width: 390, height: 844 });
  const { scrollWidth, clientWidth } = await page.evaluate(() => document.documentElement);
  assert.equal(scrollWidth, clientWidth);
  for (const img of await page.locator('figure img').all()) await img.scrollIntoViewIfNeeded();
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.waitForFunction(() => [...document.querySelectorAll('figure img')].every((i) => i.complete));
  const path = screenshot.replace(/\.png$/, '-390.png');
  await page.screenshot({ path, fullPage: true });
  console.log(`screenshot ${path}: the report at 390 px`);
  assert.deepEqual(problems, []);
  await page.close();
});
