// SPDX-License-Identifier: MIT
// Serves the playground: the page and the package it runs on, nothing else.
// Usage: node web/serve.mjs [PORT]   (0 or none: any free port)
import { fileURLToPath } from 'node:url';
import { repositoryRoot, serve } from '../js/browser/static.mjs';

// What the page needs, relative to the repository: folders end in a slash.
export const PAGE_FILES = ['web/', 'js/src/', 'js/dist/'];

export const servePlayground = (port = 0) => serve(PAGE_FILES, repositoryRoot, port);

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { url } = await servePlayground(Number(process.argv[2] || 0));
  console.log(`Varnelo playground: ${url}/web/`);
}
