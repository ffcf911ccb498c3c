// Chromium driven over its DevTools pipe alone, as a player's browser runs: none of the test
// driver's switches (which keep a background tab's timers and renderer at full speed) and no
// focus emulation (which keeps every attached page "visible"), so that a tab behind another is
// hidden as it is for a player. Headless, or in a window on $DISPLAY.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class Chromium {
  // `window`: a visible browser window on $DISPLAY instead of headless; `args`: more switches.
  static async launch({ window = false, args = [] } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'volley-bench-chromium-'));
    const switches = ['--remote-debugging-pipe', `--user-data-dir=${profile}`, '--no-first-run',
      '--no-default-browser-check', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-extensions', '--password-store=basic',
      '--disable-features=Translate,MediaRouter,OptimizationHints',
      // No sound card here: the sound is rendered and thrown away, as the test driver does it.
      '--mute-audio', ...args];
    if (!window) switches.push('--headless');
    if (process.getuid && process.getuid() === 0) switches.push('--no-sandbox'); // refused as root otherwise
    switches.push('about:blank');
    const child = spawn(process.env.CHROMIUM || 'chromium', switches,
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const browser = new Chromium(child, profile);
    await browser.send('Target.setDiscoverTargets', { discover: true });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.next = 0;
    this.calls = new Map();
    this.listeners = [];
    this.stderr = '';
    this.exited = null;
    child.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    child.on('exit', (code) => {
      this.exited = code;
      for (const { reject } of this.calls.values()) reject(new Error(`chromium exited (${code}): ${this.stderr.trim().split('\n').pop()}`));
      this.calls.clear();
    });
    let pending = '';
    child.stdio[4].on('data', (d) => {
      pending += d;
      let end;
      while ((end = pending.indexOf('\0')) >= 0) {
        const m = JSON.parse(pending.slice(0, end));
        pending = pending.slice(end + 1);
        if (m.id !== undefined) {
          const call = this.calls.get(m.id);
          this.calls.delete(m.id);
          if (!call) continue;
          if (m.error) call.reject(new Error(`${call.method}: ${m.error.message}`));
          else call.resolve(m.result);
        } else {
          for (const l of this.listeners) l(m);
        }
      }
    });
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.exited !== null) return Promise.reject(new Error('chromium has exited'));
    const id = ++this.next;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // A new tab in the browser's window, in front, attached: a Tab.
  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', newWindow: false });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const tab = new Tab(this, targetId, sessionId);
    await tab.send('Page.enable');
    await tab.send('Runtime.enable');
    tab.onEvent('Runtime.exceptionThrown', (p) => tab.problems.push(p.exceptionDetails.exception?.description || p.exceptionDetails.text));
    if (url) await tab.goto(url);
    return tab;
  }

  async close() {
    if (this.exited === null) {
      const gone = new Promise((resolve) => this.child.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      const late = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(late);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Tab {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.problems = [];
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  onEvent(method, f) {
    this.browser.listeners.push((m) => m.sessionId === this.sessionId && m.method === method && f(m.params));
  }

  async goto(url) {
    const loaded = new Promise((resolve) => this.onEvent('Page.loadEventFired', resolve));
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of a JavaScript expression in the page, awaited when it is a promise.
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Polls `expression` until it is true, for at most `ms`.
  async waitFor(expression, ms = 30000) {
    const end = Date.now() + ms;
    while (!(await this.evaluate(expression))) {
      if (Date.now() > end) throw new Error(`waited ${ms} ms for ${expression}; the page's problems: ${this.problems.join('; ') || 'none'}`);
      await sleep(20);
    }
  }

  // A key pressed and let go, as the keyboard sends it: a letter, '.', 'Space' or 'Shift'.
  async press(key) {
    const k = keys[key] || { code: `Key${key.toUpperCase()}`, vk: key.toUpperCase().charCodeAt(0), text: key };
    const common = { key: k.key || key, code: k.code, windowsVirtualKeyCode: k.vk, nativeVirtualKeyCode: k.vk };
    await this.send('Input.dispatchKeyEvent', { type: k.text ? 'keyDown' : 'rawKeyDown', text: k.text, ...common });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
  }

  async front() {
    await this.send('Page.bringToFront');
  }

  async close() {
    await this.browser.send('Target.closeTarget', { targetId: this.targetId });
  }
}

const keys = {
  Shift: { code: 'ShiftLeft', vk: 16 },
  Space: { key: ' ', code: 'Space', vk: 32, text: ' ' },
  '.': { code: 'Period', vk: 190, text: '.' },
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
