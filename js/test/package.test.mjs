// SPDX-License-Identifier: MIT
// The package as a user gets it: the tarball npm pack makes, installed into a
// fresh folder and imported by name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const root = join(packageDir, '..');
const manifest = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));

test('the package version is the header\'s', async () => {
  const header = readFileSync(join(root, 'include', 'varnelo.h'), 'utf8');
  const part = (name) => {
    const found = new RegExp(`^#define VARNELO_VERSION_${name} +(\\d+)$`, 'm').exec(header);
    assert.ok(found, `VARNELO_VERSION_${name} in include/varnelo.h`);
    return found[1];
  };
  const project = ['MAJOR', 'MINOR', 'PATCH'].map(part).join('.');
  assert.equal(manifest.version, project);
  const { version } = await import('../src/index.js');
  assert.equal(version, project);
});

test('npm pack, install the tarball offline into a fresh folder, import it', async (t) => {
  const work = mkdtempSync(join(tmpdir(), 'varnelo-pack-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const npm = (args, cwd) =>
    execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_cache: join(work, 'cache') } });
  const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', work], packageDir));
  const files = packed[0].files.map((f) => f.path).sort();
  assert.deepEqual(files, ['LICENSE', 'dist/varnelo-bytes.js', 'dist/varnelo.wasm', 'index.d.ts', 'package.json',
    'src/api.js', 'src/colour.js', 'src/file.js', 'src/index.js', 'src/measures.js', 'src/palette.js'].concat(
    files.includes('README.md') ? ['README.md'] : []).sort());
  const tarball = join(work, packed[0].filename);
  assert.equal(packed[0].filename, `varnelo-${manifest.version}.tgz`);

  const app = join(work, 'app');
  execFileSync('mkdir', [app]);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  npm(['install', '--offline', '--no-audit', '--no-fund', tarball], app);
  // The licence travels with the package: the repository's, word for word.
  const installed = join(app, 'node_modules', 'varnelo');
  assert.equal(JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8')).license, 'MIT');
  assert.equal(readFileSync(join(installed, 'LICENSE'), 'utf8'), readFileSync(join(root, 'LICENSE'), 'utf8'));
  writeFileSync(join(app, 'main.js'), `
    import { rgbDistance, compareCmyk, Palette, version } from 'varnelo';
    import * as fromFile from 'varnelo/file';
    const d = rgbDistance('#ff0000', [128, 0, 0]);
    console.log(JSON.stringify({ version, d, file: fromFile.rgbDistance('#f00', '#800000'),
      score: compareCmyk('#336699', '#336699').score,
      palette: [new Palette(['#000', '#fff']).nearest('#eee').indices[0], new fromFile.Palette(['#fff']).size] }));
  `);
  const out = JSON.parse(execFileSync('node', ['main.js'], { cwd: app, encoding: 'utf8' }));
  assert.equal(out.version, manifest.version);
  const tree = await import('../src/index.js');
  assert.equal(out.d, tree.rgbDistance('#ff0000', '#800000'));
  assert.equal(out.file, out.d);
  assert.equal(out.score, 1);
  assert.deepEqual(out.palette, [1, 1]);
});
