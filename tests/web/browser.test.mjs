// The browser build in headless Chromium: the court on the canvas, keys and their texts, a point
// to its end, the speaker's tones, agreement with volley-sim, and a page that says what it lacks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { measuredHz, signChanges, soundRuns } from './lib/audio.mjs';
import { decodePng, gamePixel } from './lib/png.mjs';
import { base64url, comparisonKeys, comparisonTime } from './lib/scenario.mjs';
import { sharedBrowser, watchedPage } from './lib/browser.mjs';

const baseUrl = process.env.VOLLEY_URL;
const simPath = process.env.VOLLEY_SIM || '';
const outDir = process.env.VOLLEY_OUT || join(tmpdir(), 'volley-web-tests');
mkdirSync(outDir, { recursive: true });
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');

const TIME_PER_SECOND = 1193182000;
const TIME_PER_PERIOD = 2048000;

const shared = sharedBrowser();

// A fresh page on the game; whatever the page logs as an error counts against the test.
async function openGame(t, query = '', { init, viewport } = {}) {
  const context = await shared.browser.newContext({ viewport: viewport || { width: 1024, height: 768 } });
  t.after(() => context.close());
  const { page, problems } = await watchedPage(context);
  if (init) await page.addInitScript(init);
  await page.goto(baseUrl + 'index.html' + query);
  await page.waitForFunction(() => window.volley && window.volley.status !== 'loading');
  return { page, problems };
}

const phase = (page, name, timeout = 15000) =>
  page.waitForFunction((n) => window.volley.phase === n, name, { timeout, polling: 20 });
const ended = (page, timeout = 15000) =>
  page.waitForFunction(() => window.volley.status === 'ended', null, { timeout });

// After two animation frames the canvas shows what the game has drawn.
const presented = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function screenshot(page, name) {
  const png = await page.locator('#screen').screenshot();
  writeFileSync(join(outDir, name + '.png'), png);
  return decodePng(png);
}

const white = ([r, g, b]) => r > 215 && g > 215 && b > 215;
const black = ([r, g, b]) => r < 40 && g < 40 && b < 40;

// Game pixels inside the box (x1..x2, y1..y2) that the picture shows white.
function whiteIn(image, x1, y1, x2, y2) {
  let n = 0;
  for (let y = y1; y <= y2; y++) for (let x = x1; x <= x2; x++) if (white(gamePixel(image, x, y))) n++;
  return n;
}

const frames = (trace) => trace.split('\n').filter((l) => l.includes('"ev":"frame"')).map((l) => JSON.parse(l));

// The court as set_up_court paints it at the start: walls, both paddles, the ball.
function assertCourt(image) {
  const bright = { 'upper wall': [320, 5], 'lower wall': [320, 304], "player's paddle": [17, 160],
    "computer's paddle": [625, 160], ball: [25, 160], 'wall at its right end': [638, 5] };
  const dark = { 'left of the walls': [4, 5], 'mid court': [320, 160], 'between paddle and ball': [21, 160],
    'below the court': [320, 330], 'above the wall': [320, 1] };
  for (const [what, [x, y]] of Object.entries(bright)) assert.ok(white(gamePixel(image, x, y)), what);
  for (const [what, [x, y]] of Object.entries(dark)) assert.ok(black(gamePixel(image, x, y)), what);
}

// The worklet's own output against the tones that the game queued (the page must have been opened
// with record=1): sound exactly where the tones are, at their frequencies, silence elsewhere, and
// the sweep whole (unless the game had no point). Returns the frequencies of the bounce tones.
async function assertSoundAsQueued(page, { sweepPlayed = true, loudness } = {}) {
  const sound = await page.evaluate(async () => {
    const s = window.volley.speaker;
    const r = await s.recording();
    const bytes = new Uint8Array(r.samples.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { first: r.first, data: btoa(text), rate: s.context.sampleRate, origins: r.origins, log: s.log };
  });
  const samples = new Float32Array(new Uint8Array(Buffer.from(sound.data, 'base64')).buffer);
  const rate = sound.rate;
  // A tone's place in the recording, by the placing of the timeline in force when it sounded.
  const at = (time) => {
    const seconds = time / TIME_PER_SECOND;
    let frame = NaN;
    for (const [from, origin] of sound.origins) if ((seconds - origin) * rate >= from) frame = (seconds - origin) * rate;
    return frame - sound.first;
  };
  const tones = sound.log.filter((e) => e.hz !== undefined);
  const bounces = tones.filter((e) => e.periods === 66);
  const sweep = tones.filter((e) => e.periods === 3);
  assert.equal(sweep.length, sweepPlayed ? 701 : 0);

  // Sound exactly where the game put its tones, silence elsewhere: the runs of the recording are
  // the game's runs of back-to-back tones. (A page late by over 10 ms to wake the game leaves a gap
  // in the game's own sweep, which is then silence here too; bench/web counts such gaps.) Tones
  // are one run when the recording places them closer than the runs' own gap: a gap shorter than
  // that, or one that the speaker's timeline closed in the silence, is not heard apart.
  const gapSamples = Math.round(rate * 0.0005);
  const spans = [];
  for (const e of tones) {
    const last = spans[spans.length - 1];
    const end = e.start + e.periods * TIME_PER_PERIOD;
    if (last && at(e.start) - at(last.to) < gapSamples) {
      last.silent += Math.max(0, at(e.start) - at(last.to));
      last.to = end;
      last.tones.push(e);
    } else {
      spans.push({ from: e.start, to: end, tones: [e], silent: 0 });
    }
  }
  const runs = soundRuns(samples, gapSamples);
  assert.equal(runs.length, spans.length, 'runs of sound');
  spans.forEach(({ from, to }, i) => {
    assert.ok(Math.abs(runs[i][0] - at(from)) <= 2 && Math.abs(runs[i][1] - at(to)) <= 2,
      `run ${i} of ${(to - from) / TIME_PER_PERIOD} periods: samples ${runs[i]}, not ${[at(from), at(to)].map(Math.round)}`);
  });
  if (loudness !== undefined) {
    // A square wave: its loudest samples are its level, which the window and the WAV share.
    const peak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    assert.ok(Math.abs(peak - loudness) <= 1 / 32767, `the speaker's level is ${peak}, not ${loudness}`);
  }
  // Each bounce 113.3 ms at its own frequency, also when a frame of two hits joins two in one run.
  const bounceRun = (s) => s.tones.every((e) => e.periods === 66);
  spans.forEach((s, i) => {
    if (!bounceRun(s)) return;
    const [from, to] = runs[i];
    const n = s.tones.length;
    s.tones.forEach((e, k) => {
      const a = from + ((to - from) * k) / n, b = from + ((to - from) * (k + 1)) / n;
      assert.ok((b - a) / rate > 0.1132 && (b - a) / rate < 0.1134, 'a bounce lasts 113.3 ms');
      const hz = measuredHz(samples, Math.round(a) + 2, Math.round(b) - 2, rate);
      assert.ok(Math.abs(hz - e.hz) < e.hz * 0.02, `bounce at ${e.start}: ${hz.toFixed(1)} Hz for ${e.hz}`);
    });
  });
  if (!sweepPlayed) return bounces.map((e) => e.hz);
  assert.deepEqual([sweep[0].hz, sweep[700].hz], [300, 1000]);
  const sweepRuns = runs.filter((r, i) => !bounceRun(spans[i]));
  const sweepSpans = spans.filter((s) => !bounceRun(s));
  const sounding = (sweepRuns.reduce((n, [from, to]) => n + to - from, 0) -
                    sweepSpans.reduce((n, s) => n + s.silent, 0)) / rate;
  assert.ok(Math.abs(sounding - 3.6096) < 0.001, `the sweep sounds for ${sounding.toFixed(4)} s`);
  // Phase-continuous from 300 to 1000 Hz: as many half cycles as the tones hold, give or take a few.
  const halfCycles = sweep.reduce((n, e) => n + 2 * e.hz * ((e.periods * TIME_PER_PERIOD) / TIME_PER_SECOND), 0);
  const changes = sweepRuns.reduce((n, [from, to]) => n + signChanges(samples, from, to), 0);
  assert.ok(Math.abs(changes - halfCycles) <= 4 * sweepRuns.length, `${changes} sign changes in the sweep`);
  // Its first and last 20 ms of sound: a page woken late splits the sweep into runs (above), and
  // a window over the first run alone may hold a gap's silence.
  const window20ms = Math.round(rate * 0.02);
  const sweepSound = new Float32Array(sweepRuns.reduce((n, [from, to]) => n + to - from, 0));
  sweepRuns.reduce((n, [from, to]) => (sweepSound.set(samples.subarray(from, to), n), n + to - from), 0);
  const startHz = halfPeriodHz(sweepSound, 0, window20ms, rate);
  const endHz = halfPeriodHz(sweepSound, sweepSound.length - window20ms, sweepSound.length, rate);
  assert.ok(startHz > 290 && startHz < 320, `sweep starts near 300 Hz (${startHz.toFixed(0)})`);
  assert.ok(endHz > 975 && endHz < 1010, `sweep ends near 1000 Hz (${endHz.toFixed(0)})`);
  return bounces.map((e) => e.hz);
}

// A square wave's frequency from the median distance between its sign changes in [from, to): one
// odd half cycle where two runs of sound were joined moves it not at all.
function halfPeriodHz(samples, from, to, rate) {
  const at = [];
  for (let i = from + 1; i < to; i++) if ((samples[i] > 0) !== (samples[i - 1] > 0)) at.push(i);
  const halves = at.slice(1).map((x, k) => x - at[k]).sort((a, b) => a - b);
  return rate / (2 * halves[halves.length >> 1]);
}

test('played with the keys: the court, a point with its winner text, Escape, and a new game', async (t) => {
  const { page, problems } = await openGame(t, `?time=${comparisonTime}&trace=1&record=1`);
  await phase(page, 'serve');
  assertCourt(await screenshot(page, 'court'));

  // A key that the game ignores starts the sound, which rests while the game waits for a key.
  await page.keyboard.press('Shift');
  await page.waitForFunction(() => window.volley.speaker.resting && window.volley.speaker.context.state === 'suspended');
  await page.keyboard.press('Space');
  await phase(page, 'rally');
  for (let i = 0; i < 4; i++) await page.keyboard.press('a'); // out of the ball's way

  // The ball comes back past the paddle: the computer's point.
  await phase(page, 'computer_scores', 20000);
  await presented(page);
  const winner = await screenshot(page, 'winner');
  assert.ok(whiteIn(winner, 504, 322, 615, 335) > 100, 'winner text under the computer');
  assert.equal(whiteIn(winner, 16, 322, 127, 335), 0, 'no text under the player');

  // Keys pressed during the sweep wait in the buffer, 15 of them; the rest are dropped.
  for (let i = 0; i < 20; i++) await page.keyboard.press('x');
  assert.equal(await page.evaluate(() => window.volley.keysDropped), 5);
  assert.equal(await page.evaluate(() => window.volley.phase), 'computer_scores', 'still in the sweep');
  await phase(page, 'serve', 10000);
  const screen = await page.evaluate(() => window.volley.screen());
  const textArea = [];
  for (let y = 322; y <= 335; y++) for (let x = 504; x <= 615; x++) textArea.push(screen[y * 640 + x]);
  assert.ok(textArea.every((c) => c === 0), 'the winner text is blanked');

  await page.keyboard.press('Escape');
  await ended(page);
  assert.equal(await page.evaluate(() => window.volley.exitStatus), 0);
  assert.equal(await page.locator('#ended-text').textContent(), 'The game has ended.');
  const blank = await screenshot(page, 'ended');
  assert.equal(whiteIn(blank, 0, 0, 639, 349), 0, 'the display is put back, empty');

  const trace = await page.evaluate(() => window.volley.trace());
  const moves = frames(trace).filter((f) => f.key.length);
  assert.deepEqual(moves.map((f) => f.key), [[97], [97], [97], [97]], 'one key per frame');
  assert.deepEqual(moves.map((f) => f.player_y), [170, 180, 190, 200]);
  assert.match(trace, /"name":"computer_scores"[\s\S]*\{"ev":"exit","status":0\}\n$/);
  assert.deepEqual(await assertSoundAsQueued(page), [400], 'the computer\'s return, then the sweep');

  await page.locator('#again').click();
  await phase(page, 'serve');
  assert.equal(await page.evaluate(() => window.volley.runs), 2);
  assertCourt(await screenshot(page, 'again'));
  await page.keyboard.press('Escape');
  await ended(page);
  assert.deepEqual(problems, []);
});

test('a page put in the background lets its speaker rest, and sounds again once shown', async (t) => {
  const { page, problems } = await openGame(t, `?time=${comparisonTime}`);
  await phase(page, 'serve');
  await page.keyboard.press('Space'); // starts the sound and the rally
  await phase(page, 'rally');
  await page.waitForFunction(() => window.volley.speaker.context && window.volley.speaker.context.state === 'running');
  const shown = (on) => page.evaluate((v) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, on);
  await shown(false);
  await page.waitForFunction(() => window.volley.speaker.resting && window.volley.speaker.context.state === 'suspended',
    null, { timeout: 3000 });
  assert.notEqual(await page.evaluate(() => window.volley.phase), 'serve', 'rested in play, not at a wait for a key');
  await shown(true);
  await page.waitForFunction(() => !window.volley.speaker.resting && window.volley.speaker.context.state === 'running',
    null, { timeout: 3000 });
  assert.deepEqual(problems, []);
});

test('the page keys become PC key texts, one a frame, and the browser acts on none of them', async (t) => {
  const { page, problems } = await openGame(t, '?trace=1', {
    init: () => {
      window.kept = [];
      addEventListener('keydown', (e) => setTimeout(() => window.kept.push([e.key, e.defaultPrevented])), true);
    },
  });
  await phase(page, 'serve');
  await page.keyboard.press('Space');
  await phase(page, 'rally');
  const keys = [
    ['F1', [0, 59]], ['ArrowUp', [0, 72]], ['Control+KeyA', [1]], ['Shift+Tab', [0, 15]],
    ['Alt+KeyQ', [0, 16]], ['Control+Minus', [31]], ['Home', [0, 71]], ['Control+ArrowLeft', [0, 115]],
    ['PageDown', [0, 81]], ['Shift+KeyQ', [81]], ['Space', [32]], ['ArrowDown', [0, 80]],
  ];
  for (const [key] of keys) await page.keyboard.press(key);
  await page.keyboard.press('Escape');
  await ended(page);
  const read = frames(await page.evaluate(() => window.volley.trace())).filter((f) => f.key.length);
  assert.deepEqual(read.map((f) => f.key), keys.map(([, text]) => text));
  const kept = await page.evaluate(() => window.kept);
  const allowed = kept.filter(([key, prevented]) => !prevented && !['Control', 'Shift', 'Alt'].includes(key));
  assert.deepEqual(allowed, [], 'keys left to the browser');
  assert.equal(await page.evaluate(() => scrollY), 0);
  assert.deepEqual(problems, []);
});

test('the page and volley-sim play the same scripted game, and the speaker sounds its tones', async (t) => {
  if (!simPath) {
    t.skip('VOLLEY_SIM is not set: no volley-sim to compare with');
    return;
  }
  const keys = comparisonKeys();
  const keysFile = join(outDir, 'compare.keys');
  const simTrace = join(outDir, 'compare-sim.jsonl');
  writeFileSync(keysFile, keys);
  const simWav = join(outDir, 'compare-sim.wav');
  execFileSync(simPath, ['--time', comparisonTime, '--keys', keysFile, '--trace', simTrace, '--wav', simWav, '--quiet']);

  const { page, problems } = await openGame(t, `?time=${comparisonTime}&trace=1&record=1&keys=${base64url(keys)}`);
  await page.keyboard.press('Shift'); // a gesture, so that the sound may start
  await ended(page, 60000);

  const pageTrace = await page.evaluate(() => window.volley.trace());
  writeFileSync(join(outDir, 'compare-page.jsonl'), pageTrace);
  const want = readFileSync(simTrace, 'utf8').split('\n');
  const got = pageTrace.split('\n');
  const first = want.findIndex((line, i) => line !== got[i]);
  assert.equal(first, -1, `first difference at line ${first + 1}:\n  sim:  ${want[first]}\n  page: ${got[first]}`);
  assert.equal(got.length, want.length);

  const wav = readFileSync(simWav);
  let simPeak = 0;
  for (let i = 44; i + 1 < wav.length; i += 2) simPeak = Math.max(simPeak, Math.abs(wav.readInt16LE(i)));
  assert.deepEqual(await assertSoundAsQueued(page, { loudness: simPeak / 32767 }), [400, 300, 270, 300, 400, 300]);
  assert.deepEqual(problems, []);
});

test('a frame with two hits: the second tone waits for the first, and both sound back to back', async (t) => {
  // The rally of volley-sim's test of the same name: frame 5963 meets the paddle's corner.
  const keys = readFileSync(new URL('../sim/keys/double_hit.keys', import.meta.url));
  const { page, problems } = await openGame(t, `?time=13:50:42.14&record=1&keys=${base64url(keys)}`);
  await page.keyboard.press('Shift'); // a gesture, so that the sound may start
  await ended(page, 60000);

  assert.deepEqual(await assertSoundAsQueued(page, { sweepPlayed: false }), [400, 270, 300]);
  const [, first, second] = await page.evaluate(() => window.volley.speaker.log.filter((e) => e.hz !== undefined));
  const firstEnd = first.start + first.periods * TIME_PER_PERIOD;
  assert.ok(first.asked - first.start < TIME_PER_PERIOD, 'the first begins when it is asked for');
  assert.ok(second.asked >= firstEnd - TIME_PER_PERIOD,
    `the game held until the first had one period left (asked ${(firstEnd - second.asked) / TIME_PER_PERIOD} periods before its end)`);
  assert.equal(second.start, firstEnd, 'back to back');
  assert.deepEqual(problems, []);
});

test('a page without WebAssembly says so and starts nothing', async (t) => {
  const { page } = await openGame(t, '', { init: () => delete window.WebAssembly });
  assert.equal(await page.evaluate(() => window.volley.status), 'failed');
  assert.match(await page.locator('#fatal').textContent(), /cannot run WebAssembly/);
  assert.ok(await page.locator('#fatal').isVisible());
});

test('a malformed time or keys in the address are refused in one line, and no game starts', async (t) => {
  const badTime = 'The time in the address must be HH:MM:SS or HH:MM:SS.hh.';
  const badKeys = 'The keys in the address must be base64url.';
  for (const [query, want] of [
    ['?time=25:00:00', badTime], ['?time=12:34', badTime], ['?time=noon', badTime],
    ['?time=10:00:00.00%00junk', badTime], // the game reads the time as a C string
    ['?keys=YSA!', badKeys], ['?keys=Y', badKeys], ['?keys=YQ=', badKeys], ['?keys=YSA%2B', badKeys],
    ['?time=10:00:00&keys=%E2%82%AC', badKeys],
  ]) {
    const { page, problems } = await openGame(t, query);
    await page.waitForFunction(() => window.volley.status === 'failed');
    assert.equal(await page.locator('#fatal').textContent(), want, query);
    assert.equal(await page.evaluate(() => window.volley.phase), '', query);
    assert.equal(await page.evaluate(() => window.volley.frames()), 0, query);
    assert.deepEqual(problems, [], query);
  }
});

test('a page without Web Audio says so and plays silently', async (t) => {
  const { page, problems } = await openGame(t, '', {
    init: () => {
      delete window.AudioContext;
      delete window.AudioWorkletNode;
    },
  });
  assert.match(await page.locator('#notice').textContent(), /no sound/);
  await phase(page, 'serve');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.volley.frames() > 100);
  assert.equal(await page.evaluate(() => window.volley.clock.source), 'page', 'paced by the page alone');
  await page.keyboard.press('Escape');
  await ended(page);
  assert.deepEqual(problems, []);
});

test('a page that cannot draw gives the fault report, waits for a key and ends with 255', async (t) => {
  const { page } = await openGame(t, '', {
    init: () => (HTMLCanvasElement.prototype.getContext = () => null),
  });
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('Press any key'));
  const report = await page.locator('#console').textContent();
  assert.match(report, /^\nIllegal function call in volley\.wasm at set_screen_mode\n\nPress any key to return to system$/);
  await page.waitForTimeout(700); // past the report's pause, which discards keys
  await page.keyboard.press('x');
  await ended(page);
  // Exactly what the window writes: one line's end after the key, not two.
  assert.equal(await page.locator('#console').textContent(),
    '\nIllegal function call in volley.wasm at set_screen_mode\n\nPress any key to return to system\n');
  assert.equal(await page.evaluate(() => window.volley.exitStatus), 255);
  assert.match(await page.locator('#ended-text').textContent(), /fault \(exit status 255\)/);
});

test('the picture keeps 4:3 in any window and goes fullscreen with the button and Alt+Enter', async (t) => {
  const { page, problems } = await openGame(t, '', { viewport: { width: 1600, height: 1300 } });
  await phase(page, 'serve');
  const shape = () => page.evaluate(() => {
    const c = document.getElementById('screen').getBoundingClientRect();
    const b = document.getElementById('game').getBoundingClientRect();
    return { w: c.width, h: c.height, bw: b.width, bh: b.height };
  });
  for (const size of [{ width: 1600, height: 1300 }, { width: 700, height: 900 }, { width: 900, height: 420 }]) {
    await page.setViewportSize(size);
    await presented(page);
    const s = await shape();
    assert.ok(Math.abs(s.w / s.h - 4 / 3) < 0.01, `4:3 at ${size.width}x${size.height}`);
    assert.ok(Math.abs(s.w - s.bw) <= 1 || Math.abs(s.h - s.bh) <= 1, 'as large as its box allows');
    assertCourt(await screenshot(page, `court-${size.width}x${size.height}`));
  }
  // Crisp at a large scale: an edge blurs over at most two picture pixels.
  await page.setViewportSize({ width: 1600, height: 1300 });
  await presented(page);
  const big = await screenshot(page, 'court-large');
  const y = Math.floor((160.5 * big.height) / 350);
  let grey = 0;
  for (let x = Math.floor((12 * big.width) / 640); x < Math.floor((22 * big.width) / 640); x++) {
    const p = [0, 1, 2].map((c) => big.rgba[(y * big.width + x) * 4 + c]);
    if (!white(p) && !black(p)) grey++;
  }
  assert.ok(grey <= 4, `${grey} blurred pixels at the paddle's two edges`);

  await page.locator('#fullscreen').click();
  await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'game');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'game', 'the game keeps the keys');
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => !document.fullscreenElement);
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'game');
  assert.equal(await page.evaluate(() => window.volley.phase), 'serve', 'Alt+Enter is not a key for the game');
  assert.deepEqual(problems, []);
});
