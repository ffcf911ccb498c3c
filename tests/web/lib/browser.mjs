// The headless Chromium that every browser test file runs in, and pages whose errors count
// against the test that opened them.
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

// One browser for the file's tests: launched before them, closed after them.
export function sharedBrowser(extraArgs = []) {
  const shared = { browser: null };
  before(async () => {
    shared.browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || 'chromium',
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', ...extraArgs],
    });
  });
  after(async () => {
    if (shared.browser) await shared.browser.close();
  });
  return shared;
}

// A new page of `context`; what it throws or logs as an error (and, if asked, as a warning)
// gathers in `problems`.
export async function watchedPage(context, { warnings = false } = {}) {
  const page = await context.newPage();
  const problems = [];
  const kinds = warnings ? ['error', 'warning'] : ['error'];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => kinds.includes(m.type()) && problems.push(m.text()));
  return { page, problems };
}
