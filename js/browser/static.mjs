// SPDX-License-Identifier: MIT
// A small static file server for the pages over the package (the
// playground, the corpus in a browser): read-only, and only the files a
// page needs (the checkout around them, .git/ included, stays private),
// with the types browsers need (application/wasm lets them stream-compile
// the module).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

export const repositoryRoot = fileURLToPath(new URL('../..', import.meta.url));

// The file under root that the request's path names, or null when it is
// not in `served` (paths relative to root; folders end in a slash).  A
// folder's address serves its index.html.
export function servedFile(root, served, pathname) {
  let path;
  try {
    path = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (!path.startsWith('/') || /[\\\0]/.test(path)) return null;
  let relative = path.slice(1);
  if (relative === '' || relative.endsWith('/')) relative += 'index.html';
  const segments = relative.split('/');
  // No parent, current or hidden segment (an encoded slash can bring one
  // in after the URL parser resolved the rest).
  if (segments.some((s) => s === '' || s.startsWith('.'))) return null;
  const allowed = served.some((entry) => (entry.endsWith('/') ? relative.startsWith(entry) : relative === entry));
  return allowed ? join(root, ...segments) : null;
}

// Starts serving `served` under root; resolves to { server, url } once it
// listens.
export function serve(served, root = repositoryRoot, port = 0) {
  const server = createServer(async (req, res) => {
    const { pathname } = new URL(req.url, 'http://x');
    // A folder without its slash: the page's relative addresses need it.
    if (served.includes(`${pathname.slice(1)}/`)) {
      res.writeHead(301, { location: `${pathname}/` });
      res.end();
      return;
    }
    const file = servedFile(root, served, pathname);
    try {
      if (file === null) throw new Error('not served');
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
    }
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}` });
    });
  });
}
