// The installable page: kept whole on the first visit, it plays with the network gone; its manifest
// is what Chromium installs; a new build is kept whole beside an open one and takes over once every
// page of the old build has closed, so that no page ever mixes two builds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { test } from 'node:test';
import { chromium } from 'playwright-core';

import { base64url, comparisonKeys, comparisonTime } from './lib/scenario.mjs';
import { sharedBrowser, watchedPage } from './lib/browser.mjs';

const baseUrl = process.env.VOLLEY_URL;
const simPath = process.env.VOLLEY_SIM || '';
const outDir = process.env.VOLLEY_OUT || join(tmpdir(), 'volley-web-tests');
mkdirSync(outDir, { recursive: true });
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');
const webSource = new URL('../../src/frontends/web/', import.meta.url).pathname;

const shared = sharedBrowser();

const newPage = (t, context) => watchedPage(context, { warnings: true });

const started = (page) => page.waitForFunction(() => window.volley && window.volley.phase === 'serve', null, { timeout: 15000 });
// Once the worker has kept the whole bundle and controls the page.
const kept = (page) => page.evaluate(async () => {
  await navigator.serviceWorker.ready;
  while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));
});
// Polls an asynchronous condition in the page (waitForFunction takes a promise for a true value).
async function until(page, condition, arg, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await page.evaluate(condition, arg))) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + condition);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const cacheNames = (page) => page.evaluate(() => caches.keys());
const builds = async (page) => (await cacheNames(page)).filter((n) => n.startsWith('volley-build-')).sort();
const workerCache = (text) => text.match(/const CACHE = '([^']+)'/)[1];

test('kept on the first visit, the page starts and plays a point with the network gone', async (t) => {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 768 } });
  t.after(() => context.close());
  const { page, problems } = await newPage(t, context);
  await page.goto(baseUrl + 'index.html');
  await started(page);
  await kept(page);
  const served = await (await page.request.get(baseUrl + 'service-worker.js')).text();
  assert.deepEqual(await builds(page), [workerCache(served)]);

  await context.setOffline(true);
  await page.reload();
  await started(page);
  await page.keyboard.press('Shift'); // the sound's worklet, from the cache too
  await page.waitForFunction(() => window.volley.audio === 'running' || window.volley.audio === 'failed');
  assert.equal(await page.evaluate(() => window.volley.audio), 'running');

  // A whole scripted game, with its trace, as volley-sim plays it.
  const keys = comparisonKeys();
  await page.goto(`${baseUrl}index.html?time=${comparisonTime}&trace=1&keys=${base64url(keys)}`);
  await page.waitForFunction(() => window.volley && window.volley.status === 'ended', null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.volley.exitStatus), 0);
  const pageTrace = await page.evaluate(() => window.volley.trace());
  assert.match(pageTrace, /computer_scores|"ev":"frame"/);
  if (simPath) {
    const keysFile = join(outDir, 'offline.keys');
    const simTrace = join(outDir, 'offline-sim.jsonl');
    writeFileSync(keysFile, keys);
    execFileSync(simPath, ['--time', comparisonTime, '--keys', keysFile, '--trace', simTrace, '--quiet']);
    const want = readFileSync(simTrace, 'utf8').split('\n');
    const got = pageTrace.split('\n');
    const first = want.findIndex((line, i) => line !== got[i]);
    assert.equal(first, -1, `first difference at line ${first + 1}:\n  sim:  ${want[first]}\n  page: ${got[first]}`);
    assert.equal(got.length, want.length);
  } else {
    t.diagnostic('VOLLEY_SIM is not set: the trace is not compared with volley-sim');
  }
  assert.deepEqual(problems, []);
  assert.equal(await page.evaluate(() => fetch('no-such-file.txt').then(() => 'reached', () => 'failed')), 'failed',
    'the network is gone');
});

// The width and height of a PNG, from its header.
const pngSize = (bytes) => [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];

test('the manifest names the game, its icon, landscape and standalone, and Chromium finds the page installable', async (t) => {
  // Chromium installs nothing from an incognito context: a profile of its own.
  const profile = mkdtempSync(join(tmpdir(), 'volley-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || 'chromium', args: ['--disable-gpu', '--no-first-run'] });
  t.after(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  const { page, problems } = await newPage(t, context);
  await page.goto(baseUrl + 'index.html');
  await started(page);
  await kept(page);

  const href = await page.locator('link[rel=manifest]').getAttribute('href');
  const manifestUrl = new URL(href, baseUrl).href;
  const response = await page.request.get(manifestUrl);
  assert.equal(response.status(), 200);
  const manifest = await response.json();
  assert.equal(manifest.name, 'Volley');
  assert.equal(manifest.short_name, 'Volley');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.orientation, 'landscape');
  // Relative, so that the folder may be served under any path.
  assert.equal(manifest.start_url, './');
  assert.equal(manifest.scope, './');
  assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/i);
  assert.match(manifest.background_color, /^#[0-9a-f]{6}$/i);
  const svg = readFileSync(new URL('../../packaging/volley.svg', import.meta.url));
  const sizes = {};
  for (const icon of manifest.icons) {
    const got = await page.request.get(new URL(icon.src, manifestUrl).href);
    assert.equal(got.status(), 200, icon.src);
    const body = await got.body();
    if (icon.type === 'image/svg+xml') {
      assert.deepEqual(body, svg, 'the icon of the desktop menu');
    } else {
      assert.equal(icon.type, 'image/png');
      assert.equal(pngSize(body).join('x'), icon.sizes, icon.src);
    }
    sizes[icon.sizes] = icon.type;
  }
  assert.deepEqual(sizes, { any: 'image/svg+xml', '192x192': 'image/png', '512x512': 'image/png' });

  const cdp = await context.newCDPSession(page);
  const { errors, url } = await cdp.send('Page.getAppManifest');
  assert.equal(url, manifestUrl);
  assert.deepEqual(errors, []);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  assert.deepEqual(problems, []);
});

// A static server of its own whose folder can be swapped, as a host does when a new build is put up.
async function swappableServer(t) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
  const served = { folder: '' };
  const server = createServer((request, response) => {
    let path = new URL(request.url, 'http://x').pathname.slice(1) || 'index.html';
    try {
      const body = readFileSync(join(served.folder, path));
      response.writeHead(200, { 'content-type': types[extname(path)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  served.url = `http://127.0.0.1:${server.address().port}/`;
  return served;
}

// Writes a folder's service worker as the build does.
function writeWorker(folder, files) {
  execFileSync('cmake', [`-DBUNDLE=${folder}`, `-DFILES=${files.join(',')}`,
    `-DSOURCE=${join(webSource, 'page/service-worker.js')}`, `-DOUTPUT=${join(folder, 'service-worker.js')}`,
    '-P', join(webSource, 'service_worker.cmake')]);
  return readFileSync(join(folder, 'service-worker.js'), 'utf8');
}

// The served bundle as a first build, and a second build of it with one file changed, in folders
// of their own.
async function twoBuilds(t) {
  const work = mkdtempSync(join(tmpdir(), 'volley-builds-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const first = join(work, 'first'), second = join(work, 'second');
  mkdirSync(first);
  const servedWorker = await (await fetch(baseUrl + 'service-worker.js')).text();
  const files = JSON.parse(servedWorker.match(/const FILES = (\[[^\]]*\])/)[1].replace(/'/g, '"'));
  for (const file of files) writeFileSync(join(first, file), Buffer.from(await (await fetch(baseUrl + file)).arrayBuffer()));
  assert.equal(writeWorker(first, files), servedWorker, 'the worker is made from the files alone');
  cpSync(first, second, { recursive: true });
  appendFileSync(join(second, 'volley.css'), ':root { --volley-build: second; }\n');
  appendFileSync(join(second, 'volley.js'), '\n// the second build\n');
  const secondCache = workerCache(writeWorker(second, files));
  const firstCache = workerCache(servedWorker);
  assert.notEqual(secondCache, firstCache, 'a changed file, a new cache');
  return { work, first, second, files, firstCache, secondCache };
}

const build = (page) => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--volley-build').trim());

test('a new build is kept whole beside the open one and takes over once the old pages have closed', async (t) => {
  const { first, second, firstCache, secondCache } = await twoBuilds(t);

  const server = await swappableServer(t);
  server.folder = first;
  const context = await shared.browser.newContext();
  t.after(() => context.close());
  const { page: old, problems: oldProblems } = await newPage(t, context);
  await old.goto(server.url);
  await started(old);
  await kept(old);
  assert.deepEqual(await builds(old), [firstCache]);

  // The new build is put up: a visit while the old one is open still plays the old build whole,
  // and the new one is fetched whole beside it, waiting.
  server.folder = second;
  const { page, problems } = await newPage(t, context);
  await page.goto(server.url + 'index.html');
  await started(page);
  assert.equal(await build(page), '', 'an open build is never mixed with a new one');
  await until(page, async () => !!(await navigator.serviceWorker.getRegistration()).waiting);
  assert.deepEqual(await builds(page), [firstCache, secondCache].sort());
  assert.doesNotMatch(await old.evaluate(() => fetch('volley.css').then((r) => r.text())), /--volley-build/);

  // Every page of the old build closed: the next visit plays the new one, and the old is gone.
  await old.close();
  await page.close();
  const { page: next, problems: nextProblems } = await newPage(t, context);
  await next.goto(server.url);
  await started(next);
  assert.equal(await build(next), 'second', 'the next visit plays the new build');
  await until(next, async (name) => {
    const names = (await caches.keys()).filter((n) => n.startsWith('volley-build-'));
    return names.length === 1 && names[0] === name;
  }, secondCache);

  await context.setOffline(true);
  await next.reload();
  await started(next);
  assert.equal(await build(next), 'second', 'offline, the new build');
  assert.deepEqual([...oldProblems, ...problems, ...nextProblems], []);
});

// What the page's update check ends in: the new worker 'installed' (waiting), 'redundant' (its
// install failed) or 'none' (the server's worker is the one running).
const updated = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  await registration.update();
  const worker = registration.installing || registration.waiting;
  if (!worker) return 'none';
  while (worker.state === 'installing') await new Promise((r) => setTimeout(r, 20));
  return worker.state;
});

test('a build put up half way (the new worker, one file still the old) is never kept, and the old build plays on', async (t) => {
  const { work, first, second, files, firstCache, secondCache } = await twoBuilds(t);
  // A deploy that copies file by file, caught with the new worker and the new style sheet up
  // and the old game script still in place.
  const mixed = join(work, 'mixed');
  cpSync(second, mixed, { recursive: true });
  cpSync(join(first, 'volley.js'), join(mixed, 'volley.js'));
  assert.ok(files.includes('volley.js'));

  const server = await swappableServer(t);
  server.folder = first;
  const context = await shared.browser.newContext();
  t.after(() => context.close());
  const { page, problems } = await newPage(t, context);
  await page.goto(server.url);
  await started(page);
  await kept(page);

  server.folder = mixed;
  assert.equal(await updated(page), 'redundant', 'the mixture was installed');
  assert.deepEqual(await builds(page), [firstCache], 'a part of the new build was kept');
  await page.close();
  // Later visits, online with the mixture still served and offline, play the old build whole.
  const { page: later, problems: laterProblems } = await newPage(t, context);
  await later.goto(server.url);
  await started(later);
  assert.equal(await build(later), '', 'a visit played the mixture');
  assert.doesNotMatch(await later.evaluate(() => fetch('volley.js').then((r) => r.text())), /the second build/);
  await context.setOffline(true);
  await later.reload();
  await started(later);
  assert.equal(await build(later), '', 'offline, the mixture');
  await context.setOffline(false);

  // Once the deploy is done, the next check keeps the new build whole.
  server.folder = second;
  assert.equal(await updated(later), 'installed');
  assert.deepEqual(await builds(later), [firstCache, secondCache].sort());
  assert.deepEqual([...problems, ...laterProblems], []);
});
