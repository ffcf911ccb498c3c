// The touch controls' figures on a phone-sized page in headless Chromium without a GPU: touch
// press to the picture that shows the frame that read it, and a held control's repeat beat as
// the game's frames saw it. With VOLLEY_TOUCH_SHOT set, also a screenshot of the controls there.
import { comparisonTime } from '../../tests/web/lib/scenario.mjs';
import { launchBrowser, quantile } from './figures.mjs';

const baseUrl = process.env.VOLLEY_URL;
const taps = Number(process.env.VOLLEY_TAPS || 60);
const shot = process.env.VOLLEY_TOUCH_SHOT || '';

const ms = (v) => v.toFixed(1);

const browser = await launchBrowser();
const rows = [];
try {
  const context = await browser.newContext({
    viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2,
  });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  const touch = (type, touchPoints) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  const at = {};
  let shotTaken = false;
  const tap = async (name) => {
    await touch('touchStart', [at[name]]);
    await touch('touchEnd', []);
  };
  // A new game, served, in its rally; the paddle has until the ball comes back (about 6 s).
  const rally = async () => {
    await page.goto(`${baseUrl}index.html?time=${comparisonTime}&trace=1`);
    await page.waitForFunction(() => window.volley && window.volley.phase === 'serve');
    await page.evaluate(() => {
      window.delivered = []; // how late the browser hands the page each touch
      addEventListener('pointerdown', (e) => window.delivered.push(performance.now() - e.timeStamp), true);
    });
    for (const name of ['Up', 'Down', 'Serve', 'Quit']) {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      at[name] = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    }
    await tap('Serve');
    await page.waitForFunction(() => window.volley.phase === 'rally');
    await page.waitForTimeout(300);
    if (shot && !shotTaken) await page.screenshot({ path: shot }); // the controls, a ball in play
    shotTaken = true;
  };

  // Up and Down by turns, 150 ms apart (the paddle stays where it was), 20 to a game.
  const latencies = [];
  const delivered = [];
  for (let game = 0; game < Math.ceil(taps / 20); game++) {
    await rally();
    for (let i = 0; i < 20; i++) {
      await tap(i % 2 ? 'Down' : 'Up');
      await page.waitForTimeout(150);
    }
    latencies.push(...(await page.evaluate(() => window.volley.keyLatencies())));
    delivered.push(...(await page.evaluate(() => window.delivered.slice(1)))); // not the serve
    await tap('Quit');
  }
  rows.push(['touch press to the picture that shows it: median, 95th percentile, worst',
    `${ms(quantile(latencies, 0.5))}, ${ms(quantile(latencies, 0.95))}, ${ms(Math.max(...latencies))} ms over ${latencies.length} presses`]);
  rows.push(["of which the browser's handing the touch to the page: median, 95th percentile",
    `${ms(quantile(delivered, 0.5))}, ${ms(quantile(delivered, 0.95))} ms`]);

  // Down held for 2 s: the frames (the game's milliseconds) between the presses it read.
  await rally();
  await touch('touchStart', [at.Down]);
  await page.waitForTimeout(2000);
  await touch('touchEnd', []);
  const held = (await page.evaluate(() => window.volley.trace())).split('\n')
    .filter((l) => l.includes('"ev":"frame"')).map((l) => JSON.parse(l)).filter((f) => f.key.length);
  const gaps = held.slice(1).map((f, i) => f.n - held[i].n);
  const beat = gaps.slice(1);
  rows.push(['Down held for 2 s: presses read; frames (ms) to the first repeat; then between repeats: mean, least, most',
    `${held.length}; ${gaps[0]}; ${ms(beat.reduce((a, b) => a + b, 0) / beat.length)}, ${Math.min(...beat)}, ${Math.max(...beat)} (500, then 91.7 wanted)`]);
  await tap('Quit');
  await context.close();
} finally {
  await browser.close();
}

console.log('| figure | value |\n|---|---|');
for (const [what, value] of rows) console.log(`| ${what} | ${value} |`);
