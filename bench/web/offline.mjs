import { launchBrowser } from './figures.mjs';
// The page's start times in headless Chromium: cold (first visit, nothing kept) and offline (a
// reload with the network gone, the bundle from the service worker's cache), to the first serve.

const baseUrl = process.env.VOLLEY_URL;
const runs = Number(process.env.VOLLEY_RUNS || 10);
const serving = (page) => page.waitForFunction(() => window.volley && window.volley.phase === 'serve', null, { polling: 5 });

async function timed(page, go) {
  const t0 = Date.now();
  await go();
  await serving(page);
  return Date.now() - t0;
}

const browser = await launchBrowser();
const cold = [], offline = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    cold.push(await timed(page, () => page.goto(baseUrl + 'index.html')));
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));
    });
    await context.setOffline(true);
    offline.push(await timed(page, () => page.reload()));
    await context.close();
  }
} finally {
  await browser.close();
}
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log(`start to the first serve over ${runs} runs (served from 127.0.0.1):`);
console.log(`  cold (first visit):        median ${median(cold)} ms, max ${Math.max(...cold)} ms`);
console.log(`  offline (network gone):    median ${median(offline)} ms, max ${Math.max(...offline)} ms`);
