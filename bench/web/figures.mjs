// What the page's figure scripts share: the headless Chromium they measure in, and quantiles.
import { chromium } from '../../tests/web/node_modules/playwright-core/index.mjs';

// The browser as the tests run it: no GPU, nothing in the background.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || 'chromium',
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// The value at quantile q (0..1) of a list of numbers.
export function quantile(values, q) {
  const v = values.slice().sort((x, y) => x - y);
  return v[Math.min(v.length - 1, Math.floor(q * v.length))];
}
