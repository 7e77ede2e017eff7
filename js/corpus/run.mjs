// SPDX-License-Identifier: MIT
// Runs the golden corpus against js/dist/varnelo.wasm in Node and prints the
// digests, as tests/corpus's harness does natively.
// Usage: node js/corpus/run.mjs [--expect tests/corpus/expected.txt]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { runCorpus, expectedText } from './corpus.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const args = process.argv.slice(2);
const expectAt = args.indexOf('--expect');
const expect = expectAt >= 0 ? args[expectAt + 1] : null;

const { text, violations, messages, bulkCompared } = await runCorpus(
  readFileSync(`${root}js/dist/varnelo.wasm`),
  readFileSync(`${root}build-wasm/corpus.wasm`),
);
process.stdout.write(text);
console.log(`bulk interface: ${bulkCompared} values, each the export's`);
let rc = 0;
for (const m of messages) console.error(`varnelo corpus (node): ${m}`);
if (violations) {
  console.error(`varnelo corpus (node): ${violations} contract violations`);
  rc = 1;
}
if (expect) {
  const want = expectedText(readFileSync(expect, 'utf8'));
  if (want === text) {
    console.log(`digests match ${expect}`);
  } else {
    process.stdout.write(`DIGESTS DIFFER from ${expect}, which expects:\n${want}`);
    rc = 1;
  }
}
process.exitCode = rc;
