// The CPU of two page bundles in the same rally, in turn, in headless Chromium without a GPU:
// all browser processes, and where it goes (by process, and by thread within them), so that a
// change to the page is judged against the bundle before it on a shared machine.
// VOLLEY_URLS: the bundles' addresses, separated by spaces; VOLLEY_ROUNDS, VOLLEY_SECONDS.
import { readFileSync, readdirSync } from 'node:fs';
import { comparisonTime } from '../../tests/web/lib/scenario.mjs';
import { launchBrowser } from './figures.mjs';

const urls = (process.env.VOLLEY_URLS || '').split(/\s+/).filter(Boolean);
const rounds = Number(process.env.VOLLEY_ROUNDS || 4);
const seconds = Number(process.env.VOLLEY_SECONDS || 8);
const detail = !!process.env.VOLLEY_DETAIL;
if (!urls.length) {
  console.error('compare.mjs: VOLLEY_URLS names no bundle');
  process.exit(2);
}

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null; // gone meanwhile
  }
};
const ticksOf = (stat) => {
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);
};

// Every thread of every browser process under this one: CPU ticks (1/100 s) by "process/thread".
function threadTicks() {
  const children = {};
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (!stat) continue;
    const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
    (children[ppid] ||= []).push(Number(name));
  }
  const out = new Map();
  const walk = (pid) => {
    for (const c of children[pid] || []) {
      const cmd = read(`/proc/${c}/cmdline`) || '';
      const type = /--type=([a-z-]+)/.exec(cmd);
      const service = /--utility-sub-type=([\w.]+)/.exec(cmd);
      const kind = service ? service[1].split('.').pop() : type ? type[1] : 'browser';
      let tasks = [];
      try {
        tasks = readdirSync(`/proc/${c}/task`);
      } catch {
        // gone meanwhile
      }
      for (const t of tasks) {
        const stat = read(`/proc/${c}/task/${t}/stat`);
        if (!stat) continue;
        const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[\d:]+$/, '');
        const key = `${kind}/${comm}`;
        out.set(key, (out.get(key) || 0) + ticksOf(stat));
      }
      walk(c);
    }
  };
  walk(process.pid);
  return out;
}

async function rally(url) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${url}index.html?time=${comparisonTime}`);
    await page.waitForFunction(() => window.volley && window.volley.phase === 'serve');
    await page.keyboard.press('Shift'); // sound on, as a player's first key would
    await page.waitForTimeout(500);
    await page.keyboard.press('Space');
    await page.waitForTimeout(1500);
    const f0 = await page.evaluate(() => window.volley.frames());
    const a = threadTicks();
    await page.waitForTimeout(seconds * 1000);
    const b = threadTicks();
    const f1 = await page.evaluate(() => window.volley.frames());
    const phase = await page.evaluate(() => window.volley.phase);
    const per = new Map();
    for (const [k, v] of b) per.set(k, (v - (a.get(k) || 0)) / seconds); // % of a core
    return { per, fps: (f1 - f0) / seconds, phase };
  } finally {
    await browser.close();
  }
}

const sum = (m, f = () => true) => [...m].filter(([k]) => f(k)).reduce((s, [, v]) => s + v, 0);
const results = urls.map(() => []);
for (let r = 0; r < rounds; r++) {
  for (let i = 0; i < urls.length; i++) {
    const res = await rally(urls[i]);
    results[i].push(res);
    const all = sum(res.per);
    const renderer = sum(res.per, (k) => k.startsWith('renderer/'));
    console.error(`round ${r + 1} ${String.fromCharCode(65 + i)}: ${all.toFixed(1)}% (renderer ` +
      `${renderer.toFixed(1)}%), ${res.fps.toFixed(1)} frames/s, ${res.phase}`);
  }
}

const median = (v) => {
  const s = v.slice().sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
console.log('| bundle | all browser processes: median (runs) | renderer | frames a second |\n|---|---|---|---|');
urls.forEach((_, i) => {
  const all = results[i].map((r) => sum(r.per));
  const renderer = results[i].map((r) => sum(r.per, (k) => k.startsWith('renderer/')));
  console.log(`| ${String.fromCharCode(65 + i)} | ${median(all).toFixed(1)}% (${all.map((v) => v.toFixed(1)).join(' ')}) | ` +
    `${median(renderer).toFixed(1)}% | ${median(results[i].map((r) => r.fps)).toFixed(1)} |`);
});
if (detail) {
  // Threads by their median share, the busiest first.
  const keys = new Set(results.flat().flatMap((r) => [...r.per.keys()]));
  const rows = [...keys].map((k) => [k, results.map((rs) => median(rs.map((r) => r.per.get(k) || 0)))]);
  rows.sort((x, y) => Math.max(...y[1]) - Math.max(...x[1]));
  console.log('\n| thread | ' + urls.map((_, i) => String.fromCharCode(65 + i)).join(' | ') + ' |');
  console.log('|---|' + urls.map(() => '---|').join(''));
  for (const [k, v] of rows) if (Math.max(...v) >= 0.1) console.log(`| ${k} | ${v.map((x) => x.toFixed(1) + '%').join(' | ')} |`);
}
