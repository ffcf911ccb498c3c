// The page's settings in headless Chromium: Alt+M and Alt+Up/Down change the sound and never reach
// the game, their notice lies over the canvas and never on it, local storage keeps them across a
// reload, the address overrides them, and damaged or refused storage costs nothing but a line.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decodePng } from './lib/png.mjs';
import { sharedBrowser, watchedPage } from './lib/browser.mjs';

const baseUrl = process.env.VOLLEY_URL;
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');

const shared = sharedBrowser(['--autoplay-policy=no-user-gesture-required']);

// One browser context a test: its local storage lives across the page's reloads.
async function openContext(t, init) {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 768 } });
  t.after(() => context.close());
  const { page, problems } = await watchedPage(context);
  if (init) await page.addInitScript(init);
  const load = async (query = '') => {
    await page.goto(baseUrl + 'index.html' + query);
    await page.waitForFunction(() => window.volley && window.volley.status !== 'loading');
  };
  return { page, problems, load };
}

const phase = (page, name, timeout = 15000) =>
  page.waitForFunction((n) => window.volley.phase === n, name, { timeout, polling: 20 });
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('volley.settings')));
const current = (page) => page.evaluate(() => ({ ...window.volley.settings.current, gain: window.volley.speaker.gain }));

const NOTICE_BLUE = [0, 0, 170];
const isBlue = (d, i) => Math.abs(d[i] - NOTICE_BLUE[0]) < 8 && Math.abs(d[i + 1] - NOTICE_BLUE[1]) < 8 &&
  Math.abs(d[i + 2] - NOTICE_BLUE[2]) < 8;

function countBlue(image) {
  let n = 0;
  for (let i = 0; i < image.rgba.length; i += 4) if (isBlue(image.rgba, i)) n++;
  return n;
}

test('the settings keys: shown over the picture, heard, never read by the game, kept across a reload', async (t) => {
  const { page, problems, load } = await openContext(t);
  await load('?trace=1');
  await phase(page, 'serve');
  await page.keyboard.press('Shift'); // a gesture, so that the sound may start
  await page.keyboard.press('Space');
  await phase(page, 'rally');
  for (const key of ['Alt+KeyM', 'Alt+ArrowDown', 'Alt+ArrowDown', 'Alt+ArrowUp', 'a']) await page.keyboard.press(key);
  assert.deepEqual(await page.evaluate(() => window.volley.settingNotices),
    ['Muted (Volume 100%)', 'Volume 90%', 'Volume 80%', 'Volume 90%']);
  assert.equal(await page.locator('#setting').textContent(), 'Volume 90%');
  assert.ok(await page.locator('#setting').isVisible());

  // On the page over the canvas, and in neither the canvas's pixels nor the game's screen.
  const over = decodePng(await page.screenshot({ clip: await page.locator('#screen').boundingBox() }));
  assert.ok(countBlue(over) > 100, 'the notice is not over the picture');
  const onCanvas = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const probe = document.createElement('canvas');
    probe.width = c.width;
    probe.height = c.height;
    const g = probe.getContext('2d');
    g.drawImage(c, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 8 && d[i + 1] < 8 && Math.abs(d[i + 2] - 170) < 8) n++;
    return { n, screenBlue: window.volley.screen().filter((c) => c === 1).length };
  });
  assert.deepEqual(onCanvas, { n: 0, screenBlue: 0 });

  // Heard: the volume's node follows the setting.
  assert.deepEqual(await current(page), { volume: 90, mute: false, gain: 0.9 });
  await page.waitForFunction(() => Math.abs(window.volley.speaker.volume.gain.value - 0.9) < 0.01,
    null, { timeout: 5000 });
  await page.locator('#setting').waitFor({ state: 'hidden', timeout: 4000 });

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.volley.status === 'ended');
  const read = (await page.evaluate(() => window.volley.trace())).split('\n')
    .filter((l) => l.includes('"ev":"frame"')).map((l) => JSON.parse(l).key).filter((k) => k.length);
  assert.deepEqual(read, [[97]], 'a settings key reached the game');
  assert.deepEqual(await stored(page), { volume: 90, mute: false });

  // Kept across a reload; the address overrides it for one visit and is not stored.
  await load();
  assert.deepEqual(await current(page), { volume: 90, mute: false, gain: 0.9 });
  await load('?volume=30&mute');
  assert.deepEqual(await current(page), { volume: 30, mute: true, gain: 0 });
  assert.deepEqual(await stored(page), { volume: 90, mute: false });
  await page.keyboard.press('Alt+ArrowUp'); // changed in play: that is kept
  assert.deepEqual(await current(page), { volume: 40, mute: false, gain: 0.4 });
  assert.deepEqual(await stored(page), { volume: 40, mute: false });
  assert.equal(await page.evaluate(() => window.volley.phase), 'serve', 'the game went on');
  assert.deepEqual(problems, []);
});

test('damaged, refused and full storage: one line each, the defaults, the game plays on', async (t) => {
  const { page, problems, load } = await openContext(t);
  await load();
  for (const [text, line] of [
    ['{"volume":500}', 'Ignoring the stored settings (volume must be 0 to 100); the defaults are used.'],
    ['volume=50', 'Ignoring the stored settings (not JSON); the defaults are used.'],
    ['[1]', 'Ignoring the stored settings (not an object); the defaults are used.'],
    ['{"mute":"yes"}', 'Ignoring the stored settings (mute must be true or false); the defaults are used.'],
  ]) {
    await page.evaluate((v) => localStorage.setItem('volley.settings', v), text);
    await load();
    assert.deepEqual(await page.evaluate(() => window.volley.notices), [line], text);
    assert.deepEqual(await current(page), { volume: 100, mute: false, gain: 1 }, text);
  }
  await page.evaluate(() => localStorage.clear());
  await load('?volume=loud');
  assert.deepEqual(await page.evaluate(() => window.volley.notices),
    ["The volume in the address must be 0 to 100, not 'loud'."]);
  // Keys of a later version are kept when this one writes.
  await page.evaluate(() => localStorage.setItem('volley.settings', '{"volume":20,"later":"x"}'));
  await load();
  await page.keyboard.press('Alt+KeyM');
  assert.deepEqual(await stored(page), { volume: 20, mute: true, later: 'x' });
  assert.deepEqual(problems, []);

  // Storage that refuses every write: one line, however many changes.
  const refused = await openContext(t, () => {
    Storage.prototype.setItem = () => { throw new DOMException('quota exceeded', 'QuotaExceededError'); };
  });
  await refused.load();
  await phase(refused.page, 'serve');
  for (const key of ['Alt+KeyM', 'Alt+KeyM', 'Alt+ArrowDown']) await refused.page.keyboard.press(key);
  assert.deepEqual(await refused.page.evaluate(() => window.volley.notices),
    ['The settings could not be kept (quota exceeded); the game goes on.']);
  assert.deepEqual(await current(refused.page), { volume: 90, mute: false, gain: 0.9 });
  await refused.page.keyboard.press('Space');
  await phase(refused.page, 'rally');
  assert.deepEqual(refused.problems, []);
});

test('the volume steps to multiples of ten, within 0 to 100', async (t) => {
  const { page, load } = await openContext(t);
  await load();
  const got = await page.evaluate(async () => {
    const { steppedVolume } = await import('./settings.js');
    return [[100, 1], [90, 1], [55, 1], [0, 1], [0, -1], [10, -1], [55, -1], [100, -1], [5, -1]]
      .map(([v, d]) => steppedVolume(v, d));
  });
  assert.deepEqual(got, [100, 100, 60, 10, 0, 0, 50, 90, 0]);
});
