// The replay player's figures in headless Chromium without a GPU: seeks to random moments of a
// 10-minute replay, each timed from the call to the picture drawn, once the replay has been
// passed through (the first pass, which makes the keyframes, is timed on its own), the memory
// the keyframes hold, and the page's CPU while the replay is paused.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { base64url, comparisonTime, longKeys } from '../../tests/web/lib/scenario.mjs';
import { launchBrowser, quantile } from './figures.mjs';

const baseUrl = process.env.VOLLEY_URL;
const work = process.env.VOLLEY_WORK;
const seeks = Number(process.env.VOLLEY_SEEKS || 300);
const TIME_PER_MS = 1193182;

const keys = join(work, 'ten-minutes.keys');
const file = join(work, 'ten-minutes.vrp');
writeFileSync(keys, longKeys(90));
execFileSync(process.env.VOLLEY_SIM, ['--time', comparisonTime, '--keys', keys, '--record', file, '--quiet']);
const replay = readFileSync(file);

const ms = (v) => v.toFixed(1);
const browser = await launchBrowser();
const rows = [];
try {
  const page = await browser.newPage();
  await page.goto(`${baseUrl}index.html#replay=${base64url(replay)}`);
  await page.waitForFunction(() => window.volley && window.volley.mode === 'replay');
  await page.keyboard.press('Space'); // paused; the gesture starts the sound, which then rests
  const first = await page.evaluate(async () => {
    const p = window.volley.player;
    const began = performance.now();
    await p.seek(Infinity);
    return { ms: performance.now() - began, length: p.core.length() };
  });
  const seconds = first.length / (TIME_PER_MS * 1000);
  rows.push([`the first pass, to the end of ${ms(seconds)} s of play (it makes the keyframes)`,
    `${ms(first.ms)} ms (${ms(first.ms / (seconds / 60))} ms a minute of play)`]);
  const times = await page.evaluate(async ([n, length]) => {
    const p = window.volley.player;
    let s = 12345;
    const roll = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
    const out = [];
    for (let i = 0; i < n; i++) {
      const t = Math.floor(roll() * length);
      const began = performance.now();
      await p.seek(t);
      out.push(performance.now() - began);
    }
    return out;
  }, [seeks, first.length]);
  rows.push([`a seek to a random moment (${seeks}), to the picture: median, 95th percentile, worst`,
    `${ms(quantile(times, 0.5))} / ${ms(quantile(times, 0.95))} / ${ms(Math.max(...times))} ms`]);
  const bytes = await page.evaluate(() => window.volley.player.core.keyframeBytes());
  rows.push(['the keyframes of the whole replay', `${ms(bytes / 1024)} KiB`]);
  // Paused: the page's main thread over five seconds, from Chromium's own count.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await busy();
  const wall = Date.now();
  await page.waitForTimeout(5000);
  const cpu = ((await busy()) - before) / ((Date.now() - wall) / 1000);
  const audio = await page.evaluate(() => (window.volley.speaker.context ? window.volley.speaker.context.state : 'none'));
  rows.push(["the page's main thread while paused", `${(cpu * 100).toFixed(2)} % of one core (the sound ${audio})`]);
} finally {
  await browser.close();
}
for (const [what, value] of rows) console.log(`${what}: ${value}`);
