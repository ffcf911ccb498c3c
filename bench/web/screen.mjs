// Key to picture on the X screen, in a visible Chromium window (cdp.mjs) on the X display: in a
// rally, q and a by turns go through XTest (screen_watch), which reads the screen back until the
// player's paddle has moved. Beside it, the page's own measure (key event to its draw call).
// VOLLEY_URL: the bundle; VOLLEY_WATCH: screen_watch; VOLLEY_PRESSES (120); VOLLEY_QUERY: more of
// the page's address.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { comparisonTime } from '../../tests/web/lib/scenario.mjs';
import { Chromium, sleep } from './cdp.mjs';
import { quantile } from './figures.mjs';

const url = process.env.VOLLEY_URL;
const watch = process.env.VOLLEY_WATCH;
const presses = Number(process.env.VOLLEY_PRESSES || 120);
const query = process.env.VOLLEY_QUERY || '';
const run = promisify(execFile);

// The player's paddle on the game's screen: the brightest long column near the left edge.
const findPaddle = `(() => {
  const s = window.volley.screen();
  let best = null;
  for (let x = 0; x < 80; x++) {
    let run = 0, start = 0;
    for (let y = 0; y <= 350; y++) {
      const on = y < 350 && s[y * 640 + x] !== 0;
      if (on && !run) start = y;
      if (on) run++;
      else if (run) {
        if (run >= 20 && run < 120 && (!best || run > best.length)) best = { x, top: start, length: run };
        run = 0;
      }
    }
  }
  return best;
})()`;

const browser = await Chromium.launch({ window: true, args: ['--window-size=1280,800', '--window-position=0,0'] });
const screen = [];
let missed = 0;
const own = [];
let refresh = null;
try {
  const tab = await browser.open(`${url}index.html?time=${comparisonTime}${query}`);
  await tab.front();
  await tab.waitFor("window.volley && window.volley.phase === 'serve'");
  // The display's refresh, as the page's animation frames count it.
  refresh = await tab.evaluate(`new Promise((resolve) => {
    const t = [];
    const f = (now) => { t.push(now); if (t.length < 61) requestAnimationFrame(f); else resolve((t[60] - t[0]) / 60); };
    requestAnimationFrame(f);
  })`);
  // Where the canvas is on the screen: the window's place, its frame, and the canvas in the page.
  const where = await tab.evaluate(`(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const side = (outerWidth - innerWidth) / 2;
    return { x: screenX + side + r.left, y: screenY + outerHeight - innerHeight - side + r.top,
      width: r.width, height: r.height };
  })()`);
  while (screen.length < presses) {
    const phase = await tab.evaluate('window.volley.phase');
    if (phase !== 'rally') {
      await tab.press(phase === 'serve' ? 'Space' : '.'); // a point's pause: play on
      await sleep(phase === 'serve' ? 500 : 300);
      continue;
    }
    const p = await tab.evaluate(findPaddle);
    if (!p) throw new Error('no paddle found on the game\'s screen');
    const scale = where.width / 640;
    const x = Math.round(where.x + (p.x + 0.5) * scale);
    const before = (await tab.evaluate('window.volley.keyLatencies()')).length;
    const { stdout } = await run(watch, [String(x), String(Math.round(where.y)), String(Math.round(where.height)),
      'q', 'a', '--', '10', '150']);
    const lines = stdout.trim().split('\n');
    for (const line of lines) {
      if (line === 'none') missed++;
      else screen.push(Number(line));
    }
    // The page's own measure of the same keys, from batches wholly in a rally: a key at a point's
    // pause waits for the next game's read.
    const latencies = await tab.evaluate('window.volley.keyLatencies()');
    if (!lines.includes('none') && latencies.length - before === lines.length) own.push(...latencies.slice(before));
    if (missed > presses) throw new Error(`the paddle did not move on the screen for ${missed} presses: is the window where the page says?`);
  }
} finally {
  await browser.close();
}

const figure = (v) => `${quantile(v, 0.5).toFixed(1)} / ${quantile(v, 0.95).toFixed(1)} / ${Math.max(...v).toFixed(1)} ms`;
const goal = refresh + 2;
const p95 = quantile(screen, 0.95);
console.log(`| figure | value |\n|---|---|`);
console.log(`| the display's refresh, as the page's animation frames count it | ${refresh.toFixed(2)} ms |`);
console.log(`| key sent by the X server to the paddle moved on the X screen: median / 95th percentile / worst | ${figure(screen)} over ${screen.length} presses${missed ? ` (${missed} more moved nothing within 250 ms: the rally had ended)` : ''} |`);
console.log(`| the same, the page's own measure (key event to the canvas drawn) | ${own.length ? figure(own) : '-'} |`);
console.log(`| goal: 95th percentile at most one refresh + 2 ms (${goal.toFixed(1)} ms) | ${p95 <= goal ? 'met' : 'MISSED'} |`);
process.exit(p95 <= goal ? 0 : 1);
