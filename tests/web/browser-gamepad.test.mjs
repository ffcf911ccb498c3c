// The page played with a gamepad: a scripted one in the Gamepad API's shape, injected before the
// page loads. Its keys reach the game as the trace shows; pads come and go; without one, the page
// never looks for any, and once the keyboard has played it stops listening for one.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { scriptedPad } from './lib/scripted-pad.mjs';
import { sharedBrowser, watchedPage } from './lib/browser.mjs';

const baseUrl = process.env.VOLLEY_URL;
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');
const TYPEMATIC_DELAY_MS = 500;
const TYPEMATIC_RATE_HZ = 10.9;

const shared = sharedBrowser();

async function openGame(t, padOptions) {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 768 } });
  t.after(() => context.close());
  const { page, problems } = await watchedPage(context);
  await page.addInitScript(scriptedPad, padOptions);
  await page.goto(baseUrl + 'index.html?trace=1&time=12:34:56.78');
  await page.waitForFunction(() => window.volley && window.volley.status === 'running');
  return { page, problems };
}

const phase = (page, name, timeout = 20000) =>
  page.waitForFunction((n) => window.volley.phase === n, name, { timeout, polling: 20 });
const ended = (page, timeout = 20000) =>
  page.waitForFunction(() => window.volley.status === 'ended', null, { timeout });
const pad = (page, method, ...args) => page.evaluate(([m, a]) => window.pad[m](...a), [method, args]);
const rallyKeys = async (page) =>
  (await page.evaluate(() => window.volley.trace())).split('\n').filter((l) => l.includes('"ev":"frame"'))
    .map((l) => JSON.parse(l)).filter((f) => f.key.length);

async function tap(page, name) {
  await pad(page, 'button', name, true);
  await page.waitForTimeout(50);
  await pad(page, 'button', name, false);
}

test('a pad serves with A, a held down repeats as a held a does, and Start ends the game', async (t) => {
  const { page, problems } = await openGame(t);
  await phase(page, 'serve');
  await page.waitForTimeout(300); // the serve waits for a key: the pad's timer wakes it
  await tap(page, 'a');
  await phase(page, 'rally');
  const from = await pad(page, 'button', 'down', true);
  await page.waitForTimeout(1200);
  const to = await pad(page, 'button', 'down', false);
  await page.waitForTimeout(100);
  await pad(page, 'button', 'start', true);
  await ended(page);
  assert.equal(await page.evaluate(() => window.volley.exitStatus), 0);
  const moves = await rallyKeys(page);
  const due = 1 + Math.floor(((to - from) - TYPEMATIC_DELAY_MS) / (1000 / TYPEMATIC_RATE_HZ)) + 1;
  assert.ok(Math.abs(moves.length - due) <= 1, `${moves.length} presses of a in ${to - from} ms`);
  assert.deepEqual(moves.map((f) => f.key), moves.map(() => [97]));
  assert.deepEqual(moves.map((f) => f.player_y), moves.map((_, i) => 170 + 10 * i));
  // The repeats' beat, by the frames that read them (a frame is a millisecond).
  const gaps = moves.slice(1).map((f, i) => f.n - moves[i].n);
  assert.ok(Math.abs(gaps[0] - TYPEMATIC_DELAY_MS) < 40, `first repeat after ${gaps[0]} frames`);
  for (const g of gaps.slice(1)) assert.ok(Math.abs(g - 1000 / TYPEMATIC_RATE_HZ) < 40, `repeat after ${g} frames`);
  assert.deepEqual(problems, []);
});

test('the stick moves the paddle, and at the point\'s pause Back is the quit key', async (t) => {
  const { page, problems } = await openGame(t);
  await phase(page, 'serve');
  await tap(page, 'a');
  await phase(page, 'rally');
  for (let i = 0; i < 3; i++) {
    await pad(page, 'stick', -1);
    await page.waitForTimeout(50);
    await pad(page, 'stick', -0.1); // near the middle, not quite at rest
    await page.waitForTimeout(50);
  }
  await phase(page, 'computer_scores');
  await tap(page, 'back');
  await ended(page, 20000);
  const moves = await rallyKeys(page);
  assert.deepEqual(moves.map((f) => [f.key, f.player_y]), [[[113], 150], [[113], 140], [[113], 130]]);
  const trace = await page.evaluate(() => window.volley.trace());
  assert.match(trace, /"name":"computer_scores"[\s\S]*\{"ev":"exit","status":0\}\n$/);
  assert.deepEqual(problems, []);
});

test('a pad connected mid-game plays at once unless the keyboard has played; one pulled out leaves the keyboard playing', async (t) => {
  const { page, problems } = await openGame(t, { connected: false });
  await phase(page, 'serve');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.padLooks), 0, 'looked for pads before one was announced');
  // The keyboard plays: the page stops listening, and a pad plugged in now goes unheard.
  await page.keyboard.press('Space');
  await phase(page, 'rally');
  await pad(page, 'connect', true);
  await tap(page, 'down');
  await pad(page, 'connect', false);
  assert.equal(await page.evaluate(() => window.padLooks), 0, 'heard a pad after the keyboard played');
  // Shown again, the page listens: a pad plugged in plays at once.
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await pad(page, 'connect', true);
  await tap(page, 'up');
  await page.waitForTimeout(100);
  await pad(page, 'button', 'down', true);
  await page.waitForTimeout(100);
  await pad(page, 'connect', false); // down still held on it
  await page.waitForTimeout(700);
  await page.keyboard.press('KeyA');
  await page.waitForTimeout(100);
  await page.keyboard.press('Escape');
  await ended(page);
  const moves = await rallyKeys(page);
  assert.deepEqual(moves.map((f) => f.key), [[113], [97], [97]]);
  assert.deepEqual(problems, []);
});
