// The page's gamepad figure in headless Chromium: a scripted pad's press (its timestamp) to the
// picture of the rally frame that read it, over 48 presses of up and down. Run by measure.sh
// (VOLLEY_FIGURES=gamepad bench/web/measure.sh).
import { scriptedPad } from '../../tests/web/lib/scripted-pad.mjs';
import { launchBrowser, quantile } from './figures.mjs';

const baseUrl = process.env.VOLLEY_URL;
const presses = 48;

const browser = await launchBrowser();
try {
  const page = await (await browser.newContext({ viewport: { width: 1024, height: 768 } })).newPage();
  await page.addInitScript(scriptedPad, {});
  await page.goto(baseUrl + 'index.html');
  await page.waitForFunction(() => window.volley && window.volley.phase === 'serve');
  const tap = async (name) => {
    await page.evaluate((n) => window.pad.button(n, true), name);
    await page.waitForTimeout(30);
    await page.evaluate((n) => window.pad.button(n, false), name);
  };
  await tap('a');
  await page.waitForFunction(() => window.volley.phase === 'rally');
  const before = (await page.evaluate(() => window.volley.keyLatencies())).length;
  for (let i = 0; i < presses; i++) {
    await tap(i % 2 === 0 ? 'up' : 'down');
    await page.waitForTimeout(20 + (i * 7) % 17); // presses at every point of an animation frame
  }
  await page.waitForTimeout(100);
  const ms = (await page.evaluate(() => window.volley.keyLatencies())).slice(before);
  if (ms.length !== presses) throw new Error(`${ms.length} presses read, not ${presses}`);
  const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
  console.log(`gamepad press to the picture of the frame that reads it (ms, ${presses} presses): ` +
    `mean ${mean.toFixed(1)}  p95 ${quantile(ms, 0.95).toFixed(1)}  max ${Math.max(...ms).toFixed(1)}`);
} finally {
  await browser.close();
}
