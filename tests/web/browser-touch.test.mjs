// The page on a touch screen, in headless Chromium with touch emulation: the controls around the
// 4:3 picture in both orientations, a tap that serves, a held control that repeats as a held key,
// Quit by phase, a page that neither scrolls nor zooms, and controls hidden from keyboard players.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { comparisonTime } from './lib/scenario.mjs';
import { sharedBrowser, watchedPage } from './lib/browser.mjs';

const baseUrl = process.env.VOLLEY_URL;
const simPath = process.env.VOLLEY_SIM || '';
const outDir = process.env.VOLLEY_OUT || join(tmpdir(), 'volley-web-tests');
mkdirSync(outDir, { recursive: true });
if (!baseUrl) throw new Error('VOLLEY_URL must name the served bundle (run.sh sets it)');

const phones = { portrait: { width: 390, height: 844 }, landscape: { width: 844, height: 390 } };
const controls = ['Up', 'Down', 'Serve', 'Quit'];
const REPEAT_MS = 1000 / 10.9;

const shared = sharedBrowser();

// A fresh page on a phone (or, with `phone` false, a desktop without touch); page errors count
// against the test. `cdp` sends raw touches, which the browser turns into pointer events.
async function openPage(t, query, { phone = true, viewport = phones.landscape } = {}) {
  const options = phone ? { viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 2 } : { viewport };
  const context = await shared.browser.newContext(options);
  t.after(() => context.close());
  const { page, problems } = await watchedPage(context);
  await page.goto(baseUrl + 'index.html' + query);
  await page.waitForFunction(() => window.volley && window.volley.status !== 'loading');
  const cdp = await context.newCDPSession(page);
  return { page, problems, cdp };
}

const phase = (page, name, timeout = 15000) =>
  page.waitForFunction((n) => window.volley.phase === n, name, { timeout, polling: 20 });
const ended = (page) => page.waitForFunction(() => window.volley.status === 'ended', null, { timeout: 15000 });
const control = (page, name) => page.getByRole('button', { name, exact: true });

async function centre(page, name) {
  const box = await control(page, name).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
const touchAt = (cdp, type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
async function tap(page, cdp, name) {
  const p = await centre(page, name);
  await touchAt(cdp, 'touchStart', [p]);
  await touchAt(cdp, 'touchEnd', []);
}

const rect = (page, selector) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}, selector);
const frames = (trace) => trace.split('\n').filter((l) => l.includes('"ev":"frame"')).map((l) => JSON.parse(l));

// Tries to scroll and zoom the page with the fingers, on the picture and beside it.
async function tryToMove(page, cdp) {
  const { width, height } = page.viewportSize();
  for (const [x, y] of [[width / 2, height / 2], [10, height - 10]]) {
    await touchAt(cdp, 'touchStart', [{ x, y }]);
    for (let i = 1; i <= 10; i++) await touchAt(cdp, 'touchMove', [{ x, y: y - i * 30 }]);
    await touchAt(cdp, 'touchEnd', []);
  }
  await cdp.send('Input.synthesizePinchGesture', { x: width / 2, y: height / 2, scaleFactor: 2.5 });
  // A long press on a control: no selection, no menu.
  const p = await centre(page, 'Serve');
  await touchAt(cdp, 'touchStart', [p]);
  await page.waitForTimeout(900);
  await touchAt(cdp, 'touchEnd', []);
  return page.evaluate(() => ({
    scrollX, scrollY, zoom: visualViewport.scale, selected: String(getSelection()),
    overflow: document.scrollingElement.scrollHeight - innerHeight,
  }));
}

for (const [orientation, viewport] of Object.entries(phones)) {
  test(`a phone in ${orientation}: four named controls for the thumbs around a 4:3 picture, and a fixed page`, async (t) => {
    const { page, problems, cdp } = await openPage(t, '', { viewport });
    await phase(page, 'serve');
    for (const name of controls) assert.ok(await control(page, name).isVisible(), `${name} shows`);
    assert.match(await page.locator('#status').textContent(), /Serve plays/, 'the hints name the controls');

    const picture = await rect(page, '#screen');
    assert.ok(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, `4:3, not ${picture.width}x${picture.height}`);
    assert.ok(picture.width >= viewport.width * 0.45, `the picture takes the room (${picture.width} px wide)`);
    for (const name of controls) {
      const b = await control(page, name).boundingBox();
      assert.ok(b.width >= 48 && b.height >= 48, `${name} is big enough for a thumb (${b.width}x${b.height})`);
      assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width && b.y + b.height <= viewport.height,
        `${name} is on the screen`);
      const clear = orientation === 'portrait' ? b.y >= picture.bottom
        : ['Up', 'Down'].includes(name) ? b.x + b.width <= picture.left : b.x >= picture.right;
      assert.ok(clear, `${name} is ${orientation === 'portrait' ? 'below' : 'beside'} the picture`);
    }
    const [up, down] = [await centre(page, 'Up'), await centre(page, 'Down')];
    assert.ok(up.y < down.y, 'Up above Down');
    writeFileSync(join(outDir, `touch-${orientation}.png`), await page.screenshot());

    assert.deepEqual(await tryToMove(page, cdp), { scrollX: 0, scrollY: 0, zoom: 1, selected: '', overflow: 0 });
    const after = await rect(page, '#screen');
    assert.deepEqual(after, picture, 'the picture stays as it was');

    // The long press served (one space: held, it repeats, which the rally ignores); Quit then
    // ends the rally as Escape does.
    await phase(page, 'rally');
    await tap(page, cdp, 'Quit');
    await ended(page);
    assert.equal(await page.evaluate(() => window.volley.exitStatus), 0);
    assert.deepEqual(problems, []);
  });
}

test('a tap serves, a held Down repeats as a held a does, Quit at the pause ends, and volley-sim agrees', async (t) => {
  const { page, problems, cdp } = await openPage(t, `?time=${comparisonTime}&trace=1`, { viewport: phones.portrait });
  await phase(page, 'serve');
  await tap(page, cdp, 'Serve');
  await phase(page, 'rally');
  await page.waitForFunction(() => window.volley.audio === 'running', null, { timeout: 5000 }); // the tap's gesture

  // Down held for 0.75 s: a press at once, one at 500 ms, then one every 91.7 ms.
  await page.evaluate(() => {
    window.held = [];
    const down = document.querySelector('[data-control="down"]');
    for (const type of ['pointerdown', 'pointerup']) down.addEventListener(type, (e) => window.held.push(e.timeStamp));
  });
  await touchAt(cdp, 'touchStart', [await centre(page, 'Down')]);
  await page.waitForTimeout(750);
  await touchAt(cdp, 'touchEnd', []);
  const [from, to] = await page.evaluate(() => window.held);
  const due = 1 + (to - from >= 500 ? Math.floor((to - from - 500) / REPEAT_MS) + 1 : 0);

  // The paddle moves out of the ball's way: the computer's point, and at its pause Quit ends.
  await phase(page, 'computer_scores', 25000);
  await tap(page, cdp, 'Quit');
  await ended(page);
  assert.equal(await page.evaluate(() => window.volley.exitStatus), 0);

  const trace = await page.evaluate(() => window.volley.trace());
  const pressed = frames(trace).filter((f) => f.key.length);
  assert.ok(pressed.every((f) => f.key.length === 1 && f.key[0] === 97), 'only a is read in the rally');
  assert.ok(Math.abs(pressed.length - due) <= 1, `${pressed.length} presses in ${(to - from).toFixed(0)} ms, not ${due}`);
  assert.deepEqual(pressed.map((f) => f.player_y), pressed.map((_, i) => 170 + 10 * i), 'each moves the paddle');
  // Rally frames are the game's milliseconds; a frame is read at an animation frame.
  const gaps = pressed.slice(1).map((f, i) => f.n - pressed[i].n);
  assert.ok(gaps[0] >= 500 - 20 && gaps[0] <= 500 + 40, `first repeat after ${gaps[0]} ms`);
  for (const g of gaps.slice(1)) assert.ok(Math.abs(g - REPEAT_MS) <= 35, `a repeat after ${g} ms`);

  // volley-sim on the same keys: the serve's space, every frame's read (46, a key that no phase acts
  // on, where the page had none), and the pause's 31.
  if (!simPath) {
    t.diagnostic('VOLLEY_SIM is not set: no comparison with volley-sim');
  } else {
    const keys = [32, ...frames(trace).flatMap((f) => (f.key.length ? f.key : [46])), 31];
    const keysFile = join(outDir, 'touch.keys');
    const simTrace = join(outDir, 'touch-sim.jsonl');
    writeFileSync(keysFile, Uint8Array.from(keys));
    execFileSync(simPath, ['--time', comparisonTime, '--keys', keysFile, '--trace', simTrace, '--quiet']);
    const want = readFileSync(simTrace, 'utf8').split('\n');
    const got = trace.replaceAll('"key":[]', '"key":[46]').split('\n');
    const first = want.findIndex((line, i) => line !== got[i]);
    assert.equal(first, -1, `first difference at line ${first + 1}:\n  sim:  ${want[first]}\n  page: ${got[first]}`);
    assert.equal(got.length, want.length);
  }
  assert.deepEqual(problems, []);
});

test('two controls held: only the one pressed last repeats, and letting it go ends the repeats', async (t) => {
  const { page, problems, cdp } = await openPage(t, '?trace=1');
  await phase(page, 'serve');
  await tap(page, cdp, 'Serve');
  await phase(page, 'rally');
  const up = { ...(await centre(page, 'Up')), id: 1 };
  const down = { ...(await centre(page, 'Down')), id: 2 };
  await touchAt(cdp, 'touchStart', [up]);
  await page.waitForTimeout(300);
  await touchAt(cdp, 'touchStart', [up, down]);
  await page.waitForTimeout(650);
  await touchAt(cdp, 'touchEnd', [down]); // Down let go, Up still held
  await page.waitForTimeout(700);
  await touchAt(cdp, 'touchEnd', []);
  await tap(page, cdp, 'Quit');
  await ended(page);
  const keys = frames(await page.evaluate(() => window.volley.trace())).filter((f) => f.key.length).map((f) => f.key[0]);
  const downs = keys.slice(1);
  assert.equal(keys[0], 113, 'Up pressed once');
  assert.ok(downs.length >= 2 && downs.length <= 4 && downs.every((k) => k === 97),
    `then Down and its repeats, and nothing after it is let go: ${keys}`);
  assert.deepEqual(problems, []);
});

test('without a touch screen the controls stay away until a touch; a key puts them away again', async (t) => {
  const { page, problems, cdp } = await openPage(t, '?trace=1', { phone: false, viewport: { width: 1024, height: 768 } });
  await phase(page, 'serve');
  for (const name of controls) assert.equal(await control(page, name).isVisible(), false, `${name} hidden`);
  const full = await rect(page, '#screen');

  await touchAt(cdp, 'touchStart', [{ x: 500, y: 300 }]);
  await touchAt(cdp, 'touchEnd', []);
  await page.waitForFunction(() => window.volley.touchControls);
  for (const name of controls) assert.ok(await control(page, name).isVisible(), `${name} shows after a touch`);
  const beside = await rect(page, '#screen');
  assert.ok(beside.width < full.width && Math.abs(beside.width / beside.height - 4 / 3) < 0.01, 'the picture makes room');

  // A control is a button for the keyboard too: one press, and the game keeps its keys.
  await control(page, 'Serve').focus();
  await page.keyboard.press('Enter');
  await phase(page, 'rally');
  assert.equal(await page.evaluate(() => window.volley.touchControls), true);
  await page.locator('#game').focus();
  await page.keyboard.press('q');
  await page.waitForFunction(() => !window.volley.touchControls);
  for (const name of controls) assert.equal(await control(page, name).isVisible(), false, `${name} put away`);
  await page.keyboard.press('Escape');
  await ended(page);
  const read = frames(await page.evaluate(() => window.volley.trace())).filter((f) => f.key.length);
  assert.deepEqual(read.map((f) => f.key), [[113]], 'q; the Escape frame ends the game');
  assert.deepEqual(problems, []);
});
