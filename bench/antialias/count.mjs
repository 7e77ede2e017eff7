// SPDX-License-Identifier: MIT
// Prints pixelmatch's count of anti-aliased pixels between two PNGs: the
// pixels it draws in its anti-aliasing colour, with a threshold of 0 so that
// every pixel that differs is judged.  Usage: node count.mjs A.png B.png
import fs from "node:fs";
import pixelmatch from "pixelmatch";
import { PNG } from "pngjs";

const [a, b] = process.argv.slice(2).map((p) => PNG.sync.read(fs.readFileSync(p)));
const out = new Uint8Array(a.data.length);
const differing = pixelmatch(a.data, b.data, out, a.width, a.height, {
    threshold: 0,
    aaColor: [255, 255, 0],
    diffColor: [255, 0, 0],
});
let antialiased = 0;
for (let i = 0; i < out.length; i += 4)
    antialiased += out[i] === 255 && out[i + 1] === 255 && out[i + 2] === 0 ? 1 : 0;
console.log(JSON.stringify({ antialiased, differing }));
