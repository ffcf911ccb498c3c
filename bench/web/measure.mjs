// The browser build's figures, in headless Chromium without a GPU: rally frames a second over
// 10 s (counted over the time that passed), CPU use in a rally and at the serve, key event to the
// canvas drawn, wasm size, and how late waits wake.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { base64url, comparisonKeys, comparisonTime } from '../../tests/web/lib/scenario.mjs';
import { launchBrowser, quantile } from './figures.mjs';

const baseUrl = process.env.VOLLEY_URL;
const bundle = process.env.VOLLEY_BUNDLE;
const seconds = Number(process.env.VOLLEY_SECONDS || 10);

// CPU time (user + system, in clock ticks of 1/100 s) of every browser process under this one.
function browserTicks() {
  const children = {};
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      (children[fields[1]] ||= []).push({ pid: Number(name), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  let all = 0, renderer = 0;
  const walk = (pid) => {
    for (const c of children[pid] || []) {
      all += c.ticks;
      try {
        if (readFileSync(`/proc/${c.pid}/cmdline`, 'utf8').includes('--type=renderer')) renderer += c.ticks;
      } catch {
        // gone meanwhile
      }
      walk(c.pid);
    }
  };
  walk(process.pid);
  return { all, renderer };
}

// Over the time that really passed, not the time asked for: a wait ends late on a busy machine.
async function cpuOver(page, ms) {
  const t0 = process.hrtime.bigint();
  const a = browserTicks();
  await page.waitForTimeout(ms);
  const b = browserTicks();
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const perCent = (ticks) => (ticks / seconds).toFixed(1); // ticks are 1/100 s
  return { all: perCent(b.all - a.all), renderer: perCent(b.renderer - a.renderer) };
}

// The game's frames and the page's clock in one look, in an animation frame after the page's own
// has run the frames due.
const frameCount = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => resolve([window.volley.frames(), performance.now()]))));


const browser = await launchBrowser();
const rows = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${baseUrl}index.html?time=${comparisonTime}`);
  await page.waitForFunction(() => window.volley && window.volley.phase === 'serve');
  await page.keyboard.press('Shift'); // sound on, as a player's first key would
  await page.waitForTimeout(1000);
  const idle = await cpuOver(page, 5000);

  await page.keyboard.press('Space');
  await page.waitForTimeout(1000);
  const [f0, p0] = await frameCount(page);
  const rally = await cpuOver(page, seconds * 1000);
  const [f1, p1] = await frameCount(page);

  // Timer waits of 5 ms, as the sweep's, on the page's thread and in a worker, while the rally
  // presents its picture: how late they wake.
  const lateness = await page.evaluate(async () => {
    const chain = (post) => new Promise((resolve) => {
      const late = [];
      const step = (due) => {
        late.push(performance.now() - due);
        if (late.length === 600) return resolve(late);
        const next = performance.now() + 5;
        setTimeout(() => step(next), 5);
      };
      const first = performance.now() + 5;
      setTimeout(() => step(first), 5);
    });
    const main = await chain();
    const source = `(${chain.toString()})().then((late) => postMessage(late));`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const inWorker = await new Promise((resolve) => (worker.onmessage = (e) => resolve(e.data)));
    worker.terminate();
    return { main, inWorker };
  });

  // Key to picture: q and a by turns (the paddle stays in the ball's way), 150 ms apart.
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press(i % 2 ? 'a' : 'q');
    await page.waitForTimeout(150);
  }
  const latencies = await page.evaluate(() => window.volley.keyLatencies());

  rows.push([`rally frames a second, over ${((p1 - p0) / 1000).toFixed(2)} s of the page's clock`, ((f1 - f0) / ((p1 - p0) / 1000)).toFixed(1)]);
  rows.push(['CPU in a rally, all browser processes (renderer alone)', `${rally.all}% (${rally.renderer}%) of a core`]);
  rows.push(['CPU at the serve wait, all browser processes (renderer alone)', `${idle.all}% (${idle.renderer}%) of a core`]);
  rows.push(['key event to the canvas drawn with the frame that read it (the page\'s own measure; bench/web/screen.sh measures to the screen): median, 95th percentile, worst',
    `${quantile(latencies, 0.5).toFixed(1)}, ${quantile(latencies, 0.95).toFixed(1)}, ${Math.max(...latencies).toFixed(1)} ms over ${latencies.length} keys`]);
  for (const [where, late] of [['on the page\'s thread', lateness.main], ['in a worker', lateness.inWorker]]) {
    rows.push([`a 5 ms wait during a rally wakes late by, ${where}: median, 99th, worst`,
      `${quantile(late, 0.5).toFixed(1)}, ${quantile(late, 0.99).toFixed(1)}, ${Math.max(...late).toFixed(1)} ms`]);
  }
  await page.close();

  // The sweep as the game timed it, in the scripted game of the tests: 3.6096 s without gaps.
  const scripted = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await scripted.goto(`${baseUrl}index.html?time=${comparisonTime}&record=1&keys=${base64url(comparisonKeys())}`);
  await scripted.waitForFunction(() => window.volley && window.volley.status === 'running');
  await scripted.keyboard.press('Shift');
  await scripted.waitForFunction(() => window.volley.status === 'ended', null, { timeout: 60000 });
  const sweep = await scripted.evaluate(() => window.volley.speaker.log.filter((e) => e.periods === 3));
  const span = (sweep[sweep.length - 1].start - sweep[0].start) / 2048000 + 3;
  rows.push(['the sweep as the game timed it (3.6096 s without gaps)', `${(span * 2048000 / 1193182000).toFixed(4)} s, ${span - 2103} periods of gaps`]);
} finally {
  await browser.close();
}

if (bundle) {
  const wasm = readFileSync(join(bundle, 'volley.wasm'));
  const js = statSync(join(bundle, 'volley.js')).size;
  rows.push(['volley.wasm (gzipped)', `${wasm.length} bytes (${gzipSync(wasm, { level: 9 }).length})`]);
  rows.push(['volley.js, the module\'s loader', `${js} bytes`]);
}

console.log('| figure | value |\n|---|---|');
for (const [what, value] of rows) console.log(`| ${what} | ${value} |`);
