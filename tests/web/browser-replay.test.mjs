// The page's replays in headless Chromium: every game recorded, saved and sent as a link; replays
// opened by the button, a drop and a link, and refused in the reader's own words; hostile links;
// seeks that land exactly where volley-sim does; the trace of a replay watched; the controls;
// a clip.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { crc32 } from 'node:zlib';

import { sharedBrowser, watchedPage } from './lib/browser.mjs';
import { screenIndices } from './lib/png.mjs';
import { base64url, comparisonKeys, comparisonTime, longKeys } from './lib/scenario.mjs';

const baseUrl = process.env.VOLLEY_URL;
const simPath = process.env.VOLLEY_SIM || '';
const outDir = join(process.env.VOLLEY_OUT || join(tmpdir(), 'volley-web-tests'), 'replay');
mkdirSync(outDir, { recursive: true });
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');

const TIME_PER_MS = 1193182;
// The standard 16 colours, as the page paints them.
const PALETTE = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const LINK_MAX_CHARS = 1 << 20;
const shared = sharedBrowser();

async function openPage(t, address = 'index.html', { contextOptions = {} } = {}) {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 768 }, ...contextOptions });
  t.after(() => context.close());
  const { page, problems } = await watchedPage(context);
  await page.goto(baseUrl + address);
  await page.waitForFunction(() => window.volley && window.volley.status !== 'loading');
  return { page, problems, context };
}

const needSim = (t) => {
  if (!simPath) t.skip('VOLLEY_SIM is not set: no volley-sim to compare with');
  return !!simPath;
};
const sim = (args) => execFileSync(simPath, [...args, '--quiet']);
// A replay recorded by volley-sim from a key script.
function recorded(name, keys) {
  const keysFile = join(outDir, name + '.keys');
  const file = join(outDir, name + '.vrp');
  writeFileSync(keysFile, keys);
  sim(['--time', comparisonTime, '--keys', keysFile, '--record', file]);
  return file;
}
// volley-sim's refusal of a replay file, without its program name.
function simRefusal(file) {
  const r = spawnSync(simPath, ['--replay', file, '--quiet']);
  assert.notEqual(r.status, 0);
  return r.stderr.toString().trim().replace(/^volley-sim: /, '');
}

// A replay made byte by byte: `records` between the header and the end record, the end's read
// count as given, under a right checksum, so that only what it says can be wrong.
function varint(n) {
  const out = [];
  let v = BigInt(n);
  do {
    let b = Number(v & 0x7fn);
    v >>= 7n;
    if (v) b |= 0x80;
    out.push(b);
  } while (v);
  return out;
}
function craftedReplay(records, reads) {
  const body = [...Buffer.from('VOLLEYRP'), 1, 0, 12, 34, 56, 78, ...records, 0xff, 0, 0, ...varint(reads)];
  const head = Buffer.concat([Buffer.from(body), Buffer.from('VEND'), Buffer.alloc(4)]);
  head.writeUInt32LE(body.length, body.length + 4);
  const sum = Buffer.alloc(4);
  sum.writeUInt32LE(crc32(head));
  return Buffer.concat([head, sum]);
}
// One run of `count` empty reads from 0 to `spanUs`.
const emptyRun = (count, spanUs) => [0x10, ...varint(count), 0, ...varint(spanUs)];

// Two traces the same, byte for byte; else the first line that differs, not megabytes of both.
function sameTrace(got, want, what) {
  if (got === want) return;
  const a = got.split('\n'), b = want.split('\n');
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  assert.fail(`${what}: line ${i + 1} of ${a.length} is\n${a[i]}\nnot\n${b[i]}`);
}

const mode = (page, m) => page.waitForFunction((want) => window.volley.mode === want, m);
const refused = (page) => page.waitForFunction(() => window.volley.replayProblem !== '').then(() =>
  page.evaluate(() => window.volley.replayProblem));
const playerEnded = (page, timeout = 60000) => page.waitForFunction(
  () => !window.volley.player.playing && window.volley.player.core.ended(), null, { timeout });
const position = (page) => page.evaluate(() => window.volley.player.core.time());

test('a game played in the page is recorded: so far, saved and as a link it plays back to its trace', async (t) => {
  if (!needSim(t)) return;
  const keys = comparisonKeys();
  const { page, problems } = await openPage(t, `index.html?time=${comparisonTime}&trace=1&keys=${base64url(keys)}`,
    { contextOptions: { acceptDownloads: true, permissions: ['clipboard-read', 'clipboard-write'] } });
  // Mid-rally, the game so far: played by volley-sim, it is that game up to here, and then ends
  // where its input does.
  await page.waitForFunction(() => window.volley.frames() > 3000, null, { timeout: 30000, polling: 50 });
  const sofar = await page.evaluate(() => ({ bytes: Array.from(window.volley.recording()), trace: window.volley.trace() }));
  const sofarFile = join(outDir, 'page-so-far.vrp');
  writeFileSync(sofarFile, Buffer.from(sofar.bytes));
  const sofarTrace = join(outDir, 'page-so-far-sim.jsonl');
  sim(['--replay', sofarFile, '--trace', sofarTrace]);
  sameTrace(readFileSync(sofarTrace, 'utf8'), sofar.trace + '{"ev":"exit","status":0}\n', 'the game so far');

  await page.waitForFunction(() => window.volley.status === 'ended', null, { timeout: 60000 });
  const gameTrace = await page.evaluate(() => window.volley.trace());

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-replay')]);
  assert.match(download.suggestedFilename(), /^volley-\d{8}-\d{6}\.vrp$/);
  const saved = join(outDir, 'page-game.vrp');
  await download.saveAs(saved);
  const simTrace = join(outDir, 'page-game-sim.jsonl');
  sim(['--replay', saved, '--trace', simTrace]);
  sameTrace(readFileSync(simTrace, 'utf8'), gameTrace, "volley-sim playing the page's replay");

  await page.click('#copy-link');
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(link, baseUrl + 'index.html#replay=' + base64url(readFileSync(saved)));
  // Watched from the link at 8x (silent): the same trace again.
  const watcher = await openPage(t, 'index.html?trace=1&record=1' + link.slice(link.indexOf('#')));
  await mode(watcher.page, 'replay');
  await watcher.page.keyboard.press('Shift'); // a gesture: the sound may start, and must stay silent
  for (let i = 0; i < 3; i++) await watcher.page.keyboard.press('Equal');
  assert.equal(await watcher.page.locator('#p-speed').textContent(), '8×');
  await playerEnded(watcher.page);
  sameTrace(await watcher.page.evaluate(() => window.volley.trace()), gameTrace, 'the link watched at 8x');
  const tones = await watcher.page.evaluate(() => (window.volley.speaker.log || []).filter((e) => e.hz).length);
  assert.ok(tones <= 1, `${tones} tones sounded at 8x`); // at most the first, played at 1x before the keys
  assert.deepEqual([...problems, ...watcher.problems], []);
});

test('a replay opens by the button, by a drop and by a link; a refused one shows the reader\'s line', async (t) => {
  if (!needSim(t)) return;
  const good = readFileSync(recorded('short', comparisonKeys()));
  const bad = {
    truncated: good.subarray(0, good.length - 5),
    'not ours': Buffer.from('GIF89a, not a replay at all'),
    damaged: Buffer.from(good.map((b, i) => (i === 20 ? b ^ 0x40 : b))),
    'absurd counts': craftedReplay(emptyRun(2 ** 28 + 1, 1000), 2 ** 28 + 1),
  };
  // The line volley-sim gives for each, with the file's name as the page names it.
  const lines = {};
  for (const [what, bytes] of Object.entries(bad)) {
    const file = join(outDir, `bad-${what.replace(/ /g, '-')}.vrp`);
    writeFileSync(file, bytes);
    lines[what] = (name) => simRefusal(file).replace(file, name);
  }
  const ways = {
    async button(page, bytes, name) {
      await page.setInputFiles('#replay-file', { name, mimeType: 'application/octet-stream', buffer: bytes });
    },
    async drop(page, bytes, name) {
      await page.evaluate(([data, n]) => {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(data)], n));
        document.getElementById('game').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, [Array.from(bytes), name]);
    },
    async link(page, bytes) {
      await page.evaluate((hash) => { location.hash = hash; }, '#replay=' + base64url(bytes));
    },
  };
  const { page, problems } = await openPage(t);
  for (const [way, open] of Object.entries(ways)) {
    const name = way === 'link' ? 'the link' : `game-${way}.vrp`;
    for (const [what, bytes] of Object.entries(bad)) {
      await page.evaluate(() => { window.volley.replayProblem = ''; });
      await open(page, bytes, name);
      assert.equal(await refused(page), lines[what](name), `${what}, by ${way}`);
    }
    await open(page, good, name);
    await mode(page, 'replay');
    assert.equal(await page.locator('#status').textContent(), `Watching ${name}.`);
    assert.ok(await page.locator('#replay-problem').isHidden(), 'the last refusal is gone');
    await page.keyboard.press('Escape');
    await mode(page, 'game');
    assert.ok(await page.locator('#player').isHidden());
  }
  assert.deepEqual(problems, []);
});

test('hostile links are refused in one line, and a replay of days keeps the page answerable', async (t) => {
  const cases = [
    ['not base64url', '#replay=AB$D', 'the link is damaged (its replay is not base64url)'],
    ['base64url with a stray digit', '#replay=QUJDR', 'the link is damaged (its replay is not base64url)'],
    ['a megabyte and a half', '#replay=' + 'A'.repeat(1.5 * LINK_MAX_CHARS),
      `the link is too long to be a replay (${1.5 * LINK_MAX_CHARS} characters; a link holds at most ${LINK_MAX_CHARS})`],
    ['truncated', '#replay=' + base64url(Buffer.from('VOLLEYRP\x01\x00')), 'the link is truncated (it ends before its records end)'],
  ];
  for (const [what, hash, line] of cases) {
    const { page, problems } = await openPage(t, 'index.html' + hash);
    assert.equal(await refused(page), line, what);
    assert.equal(await page.evaluate(() => window.volley.mode), 'game', `${what}: a game is played instead`);
    assert.deepEqual(problems, [], what);
  }
  // Within every limit, and absurd: 74 hours of rally in a few bytes. Going to its end seeks
  // through it in slices; the page answers meanwhile, and Escape leaves it.
  const days = craftedReplay(emptyRun(2 ** 28 - 1, (2 ** 28 - 1) * 1000), 2 ** 28 - 1);
  const { page, problems } = await openPage(t, 'index.html#replay=' + base64url(days));
  await mode(page, 'replay');
  await page.keyboard.press('End');
  await page.waitForFunction(() => window.volley.player.seeking !== null);
  for (let i = 0; i < 3; i++) assert.equal(await page.evaluate(() => 1 + 1), 2);
  assert.ok(await position(page) > 0, 'the seek goes on');
  await page.keyboard.press('Escape');
  await mode(page, 'game');
  assert.deepEqual(problems, []);
});

// A seeded generator, so that a failure comes back.
function dice(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('seeks land exactly where volley-sim --to does: the same picture and the same state', async (t) => {
  if (!needSim(t)) return;
  const file = recorded('long', longKeys(30));
  const { page, problems } = await openPage(t, 'index.html#replay=' + base64url(readFileSync(file)));
  await mode(page, 'replay');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.volley.player.playing), false, 'paused');
  const length = await page.evaluate(() => window.volley.player.core.length());
  const roll = dice(20);
  // Far ahead first (a seek beyond what was played), then back and forth among the keyframes,
  // one at the start and one in the game's last second.
  const moments = [Math.floor(length / TIME_PER_MS) - 300, 0];
  for (let i = 0; i < 6; i++) moments.push(Math.floor(roll() * (length / TIME_PER_MS)));
  for (const ms of moments) {
    await page.evaluate((t) => window.volley.player.seek(t), ms * TIME_PER_MS);
    assert.equal(await position(page), ms * TIME_PER_MS);
    assert.equal(await page.evaluate(() => window.volley.player.playing), false, 'still paused');
    const at = (ms / 1000).toFixed(3);
    const png = join(outDir, `seek-${ms}.png`);
    const state = join(outDir, `seek-${ms}.json`);
    sim(['--replay', file, '--to', at, '--screenshot', png, '--state', state]);
    const want = screenIndices(readFileSync(png));
    // The canvas itself, as the seek left it: each pixel the palette's colour of volley-sim's.
    const canvas = Buffer.from(await page.evaluate(() => {
      const c = document.getElementById('screen');
      const rgb = c.getContext('2d').getImageData(0, 0, c.width, c.height).data.filter((_, i) => i % 4 !== 3);
      let text = '';
      for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
      return btoa(text);
    }), 'base64');
    let differ = 0;
    for (let i = 0; i < want.length; i++) if (canvas.readUIntBE(i * 3, 3) !== PALETTE[want[i]]) differ++;
    assert.equal(differ, 0, `canvas pixels that differ at ${at} s`);
    assert.equal(await page.evaluate(() => window.volley.player.core.state()), readFileSync(state, 'utf8'), `state at ${at} s`);
  }
  assert.deepEqual(problems, []);
});

test('played through at 1x a replay sounds its tones and its trace is volley-sim --replay\'s', async (t) => {
  if (!needSim(t)) return;
  const file = recorded('played', comparisonKeys());
  const simTrace = join(outDir, 'played-sim.jsonl');
  sim(['--replay', file, '--trace', simTrace]);
  const want = readFileSync(simTrace, 'utf8');
  const { page, problems } = await openPage(t, 'index.html?trace=1&record=1#replay=' + base64url(readFileSync(file)));
  await mode(page, 'replay');
  await page.keyboard.press('Shift');
  await playerEnded(page);
  const trace = await page.evaluate(() => window.volley.trace());
  writeFileSync(join(outDir, 'played-page.jsonl'), trace);
  sameTrace(trace, want, 'the replay watched at 1x');
  // Every tone the game asked for went to the speaker, bar those asked before the sound started.
  const asked = want.split('\n').filter((l) => l.includes('"ev":"tone"')).length;
  const sounded = await page.evaluate(() => window.volley.speaker.log.filter((e) => e.hz).length);
  assert.ok(sounded >= asked - 2 && sounded <= asked, `${sounded} of ${asked} tones sounded`);
  assert.deepEqual(problems, []);
});

test('the player\'s keys, buttons, timeline and a tap do what the page says', async (t) => {
  if (!needSim(t)) return;
  const file = recorded('controls', longKeys(3));
  const { page, problems } = await openPage(t, 'index.html#replay=' + base64url(readFileSync(file)),
    { contextOptions: { hasTouch: true } });
  await mode(page, 'replay');
  const player = () => page.evaluate(() => {
    const p = window.volley.player;
    return { playing: p.playing, speed: p.speed, t: p.core.time(), frames: p.core.frames(), length: p.core.length() };
  });
  await page.keyboard.press('Space');
  assert.equal((await player()).playing, false);
  await page.evaluate(() => window.volley.player.seek(20000 * 1193182)); // mid rally
  const steps = [
    ['ArrowRight', (a, b) => b.t === a.t + 5000 * TIME_PER_MS, '5 s forward'],
    ['ArrowLeft', (a, b) => b.t === a.t - 5000 * TIME_PER_MS, '5 s back'],
    ['Period', (a, b) => b.frames === a.frames + 1 && b.t > a.t, 'a frame forward'],
    ['Comma', (a, b) => b.frames === a.frames - 1 && b.t < a.t, 'a frame back'],
    ['Equal', (a, b) => b.speed === 2 * a.speed, 'faster'],
    ['Minus', (a, b) => b.speed === a.speed / 2, 'slower'],
    ['Home', (a, b) => b.t === 0, 'the start'],
    ['End', (a, b) => b.t > 0 && b.t === b.length, 'the end'],
  ];
  for (const [key, holds, what] of steps) {
    const before = await player();
    await page.keyboard.press(key);
    if (key === 'End') await page.waitForFunction(() => window.volley.player.seeking === null);
    assert.ok(holds(before, await player()), what);
  }
  for (let i = 0; i < 5; i++) await page.keyboard.press('Minus');
  assert.equal((await player()).speed, 0.25, 'no slower than 1/4x');
  assert.equal(await page.locator('#p-speed').textContent(), '1/4×');
  // The buttons and the timeline, by mouse and by touch.
  await page.click('#p-back');
  await page.locator('#timeline').fill('12345');
  assert.equal((await player()).t, 12345 * TIME_PER_MS, 'the timeline seeks');
  assert.match(await page.locator('#p-time').textContent(), /^0:12\.3 \/ \d+:\d\d\.\d$/);
  await page.tap('#p-play');
  assert.equal((await player()).playing, true, 'a tap plays');
  await page.tap('#p-leave');
  await mode(page, 'game');
  assert.equal(await page.locator('#ended-text').textContent(), 'You left the replay.');
  assert.deepEqual(problems, []);
});

test('Save clip makes a video of the part between the marks, with sound', async (t) => {
  if (!needSim(t)) return;
  const file = recorded('clip', comparisonKeys());
  const { page, problems } = await openPage(t, 'index.html#replay=' + base64url(readFileSync(file)),
    { contextOptions: { acceptDownloads: true } });
  await mode(page, 'replay');
  await page.keyboard.press('Space'); // a gesture starts the sound; the replay pauses
  await page.evaluate(() => window.volley.player.seek(1000 * 1193182));
  await page.click('#mark-from');
  await page.evaluate(() => window.volley.player.seek(2500 * 1193182));
  await page.click('#mark-to');
  assert.equal(await page.locator('#marks').textContent(), '0:01.0 to 0:02.5');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), page.click('#save-clip')]);
  assert.match(download.suggestedFilename(), /^volley-link-clip\.(webm|mp4)$/);
  const clip = await page.evaluate(async () => {
    const { type, size, url } = window.volley.clip;
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const has = (text) => new TextDecoder('latin1').decode(bytes).includes(text);
    // Its first picture, the start mark's, as a video element shows it: the court's white walls.
    const video = document.createElement('video');
    video.muted = true;
    video.src = url;
    await new Promise((resolve, reject) => { video.onloadeddata = resolve; video.onerror = reject; });
    // At the first picture itself: a frame drawn before it was presented would be blank.
    video.currentTime = 0;
    await new Promise((resolve) => { video.onseeked = resolve; });
    const c = document.createElement('canvas');
    c.width = video.videoWidth;
    c.height = video.videoHeight;
    const g = c.getContext('2d');
    g.drawImage(video, 0, 0);
    const rgba = g.getImageData(0, 0, c.width, c.height).data;
    let white = 0;
    for (let i = 0; i < rgba.length; i += 4) if (rgba[i] > 200 && rgba[i + 1] > 200 && rgba[i + 2] > 200) white++;
    return { type, size, width: c.width, height: c.height, white, opus: has('A_OPUS'), mp4a: has('mp4a'),
      seconds: video.duration };
  });
  assert.match(clip.type, /^video\/(webm|mp4)/);
  assert.deepEqual([clip.width, clip.height], [1280, 960]);
  assert.ok(clip.white > 10000, `${clip.white} white pixels in the clip's first picture`);
  assert.ok(clip.opus || clip.mp4a, 'the clip has its sound track');
  assert.ok(clip.seconds > 1.2 && clip.seconds < 2, `a clip of ${clip.seconds} s for 1.5 s of play`);
  assert.equal(await position(page), 2500 * TIME_PER_MS, 'it stops at the end mark');
  assert.deepEqual(problems, []);
});
