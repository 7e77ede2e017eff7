// SPDX-License-Identifier: MIT
// Runs the golden corpus against js/dist/varnelo.wasm in headless Chromium
// and prints the digests, as tests/corpus's harness does natively.
// Usage: node js/corpus/run-browser.mjs [--expect tests/corpus/expected.txt]
import { readFileSync } from 'node:fs';
import { open } from '../browser/chromium.mjs';
import { serve } from '../browser/static.mjs';
import { expectedText } from './corpus.mjs';

const args = process.argv.slice(2);
const expectAt = args.indexOf('--expect');
const expect = expectAt >= 0 ? args[expectAt + 1] : null;

const { browser, url, close } = await open(() =>
  serve(['js/src/', 'js/dist/', 'js/corpus/', 'build-wasm/corpus.wasm']));
let rc = 0;
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(`${url}/js/corpus/browser.html`);
  await page.waitForFunction(() => window.corpusResult !== undefined, null, { timeout: 120_000 });
  const result = await page.evaluate(() => window.corpusResult);
  console.log(`browser: ${browser.version()}`);
  if (result.error) throw new Error(result.error);
  process.stdout.write(result.text);
  console.log(`bulk interface: ${result.bulkCompared} values, each the export's`);
  for (const m of [...result.messages, ...errors]) console.error(`varnelo corpus (chromium): ${m}`);
  if (result.violations || errors.length) {
    console.error(`varnelo corpus (chromium): ${result.violations} contract violations, ${errors.length} page errors`);
    rc = 1;
  }
  if (expect) {
    const want = expectedText(readFileSync(expect, 'utf8'));
    if (want === result.text) {
      console.log(`digests match ${expect}`);
    } else {
      process.stdout.write(`DIGESTS DIFFER from ${expect}, which expects:\n${want}`);
      rc = 1;
    }
  }
} finally {
  await close();
}
process.exitCode = rc;
