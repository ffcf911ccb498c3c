// The CPU of page bundles against the bare page (bench/web/bare), each in turn in the same state,
// all of the browser's processes: in a rally (the bare page animating its canvas), at the serve
// (a still picture) and in a background tab (another tab in front, the page hidden), in Chromium
// run as a player's (cdp.mjs): headless, or in a window on $DISPLAY. Each bundle is held to the
// goals against the bare page; a missed goal is the exit status 1.
// VOLLEY_URLS: the bundles' addresses, separated by spaces, the bare page's last; VOLLEY_ROUNDS,
// VOLLEY_SECONDS, VOLLEY_SCENES (rally,serve,background), VOLLEY_DETAIL, VOLLEY_WINDOW.
import { readFileSync, readdirSync } from 'node:fs';
import { comparisonTime } from '../../tests/web/lib/scenario.mjs';
import { Chromium, sleep } from './cdp.mjs';

const urls = (process.env.VOLLEY_URLS || '').split(/\s+/).filter(Boolean);
const rounds = Number(process.env.VOLLEY_ROUNDS || 4);
const seconds = Number(process.env.VOLLEY_SECONDS || 8);
const scenes = (process.env.VOLLEY_SCENES || 'rally,serve,background').split(',');
const detail = !!process.env.VOLLEY_DETAIL;
const window = !!process.env.VOLLEY_WINDOW;
if (urls.length < 2) {
  console.error('compare.mjs: VOLLEY_URLS names no bundle beside the bare page');
  process.exit(2);
}
const known = ['rally', 'serve', 'background'];
if (!scenes.length || scenes.some((s) => !known.includes(s))) {
  console.error(`compare.mjs: VOLLEY_SCENES must name some of ${known.join(', ')}`);
  process.exit(2);
}

// The goals, against the bare page in the same state: a ratio, or percentage points of a core.
const goals = {
  rally: { ratio: 1.2, text: 'at most 1.2 times the bare page' },
  serve: { above: 1.0, text: 'at most 1% of a core above the bare page' },
  background: { above: 0.5, text: 'at most 0.5% of a core above the bare page' },
};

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

// The game's frames and the page's clock in one look, so that frames a second are counted over
// the time that really passed: in an animation frame, after the page's own has run the frames
// due (a hidden page has none: then at once).
const frameCount = `document.hidden ? [window.volley.frames(), performance.now()]
  : new Promise((resolve) => requestAnimationFrame(() => resolve([window.volley.frames(), performance.now()])))`;

const launch = () => Chromium.launch({ window, args: ['--window-size=1280,800', '--window-position=0,0'] });

// The canvas's size on the first bundle's page, which the bare page takes for its own.
async function canvasSize(url) {
  const browser = await launch();
  try {
    const tab = await browser.open(`${url}index.html?time=${comparisonTime}`);
    await tab.waitFor("window.volley && window.volley.phase === 'serve'");
    return await tab.evaluate("(({ width, height }) => `${parseInt(width)}x${parseInt(height)}`)(document.getElementById('screen').style)");
  } finally {
    await browser.close();
  }
}

async function run(url, scene) {
  const browser = await launch();
  try {
    const tab = await browser.open(`${url}index.html?time=${comparisonTime}${url === urls[urls.length - 1] ? `&canvas=${canvas}` : ''}`);
    await tab.waitFor("window.volley && window.volley.phase === 'serve'");
    await tab.press('.'); // sound on, as a player's first key would; the game has no use for it
    await sleep(500);
    if (scene !== 'serve') {
      await tab.press('Space');
      await sleep(1500);
    }
    if (scene === 'background') {
      await browser.open('about:blank'); // another tab, in front
      // The page rests: its tones end, and its timers come at most once a second now.
      await sleep(3000);
      if (!(await tab.evaluate('document.hidden'))) throw new Error('the page behind another tab is not hidden');
    } else {
      await sleep(1000);
    }
    const [f0, p0] = await tab.evaluate(frameCount);
    const t0 = process.hrtime.bigint();
    const a = threadTicks();
    await sleep(seconds * 1000);
    const b = threadTicks();
    const t1 = process.hrtime.bigint();
    const [f1, p1] = await tab.evaluate(frameCount);
    const phase = await tab.evaluate('window.volley.phase');
    const elapsed = Number(t1 - t0) / 1e9;
    const per = new Map();
    for (const [k, v] of b) per.set(k, (v - (a.get(k) || 0)) / elapsed); // % of a core
    if (tab.problems.length) throw new Error(`the page threw: ${tab.problems.join('; ')}`);
    return { per, fps: f0 === null ? null : (f1 - f0) / ((p1 - p0) / 1000), phase };
  } finally {
    await browser.close();
  }
}

const letter = (i) => (i === urls.length - 1 ? 'bare' : String.fromCharCode(65 + i));
const sum = (m, f = () => true) => [...m].filter(([k]) => f(k)).reduce((s, [, v]) => s + v, 0);
const median = (v) => {
  const s = v.slice().sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const canvas = await canvasSize(urls[0]);
const results = Object.fromEntries(scenes.map((s) => [s, urls.map(() => [])]));
for (let r = 0; r < rounds; r++) {
  for (const scene of scenes) {
    for (let i = 0; i < urls.length; i++) {
      const res = await run(urls[i], scene);
      results[scene][i].push(res);
      const renderer = sum(res.per, (k) => k.startsWith('renderer/'));
      console.error(`round ${r + 1} ${scene} ${letter(i)}: ${sum(res.per).toFixed(2)}% (renderer ` +
        `${renderer.toFixed(2)}%)${res.fps === null ? '' : `, ${res.fps.toFixed(1)} frames/s`}, ${res.phase}`);
    }
  }
}

let missed = 0;
console.log(`${window ? 'In a window on the X display' : 'Headless'}, a 1280 × 800 window, the canvas ${canvas.replace('x', ' × ')} px, ` +
  `${rounds} rounds of ${seconds} s, in turn.`);
for (const scene of scenes) {
  const all = results[scene].map((rs) => rs.map((r) => sum(r.per)));
  const bare = median(all[all.length - 1]);
  console.log(`\n${scene}: | bundle | all browser processes: median (runs) | renderer | frames a second | against the bare page (goal: ${goals[scene].text}) |\n|---|---|---|---|---|`);
  urls.forEach((_, i) => {
    const m = median(all[i]);
    const renderer = median(results[scene][i].map((r) => sum(r.per, (k) => k.startsWith('renderer/'))));
    const fps = results[scene][i].map((r) => r.fps).filter((f) => f !== null);
    let verdict = '';
    if (i < urls.length - 1) {
      const g = goals[scene];
      const ok = g.ratio ? m <= bare * g.ratio : m <= bare + g.above;
      if (!ok) missed++;
      verdict = `${g.ratio ? `${(m / bare).toFixed(2)}×` : `${m - bare >= 0 ? '+' : ''}${(m - bare).toFixed(2)}%`}, ${ok ? 'goal met' : 'GOAL MISSED'}`;
    }
    console.log(`| ${letter(i)} | ${m.toFixed(2)}% (${all[i].map((v) => v.toFixed(2)).join(' ')}) | ` +
      `${renderer.toFixed(2)}% | ${fps.length ? median(fps).toFixed(1) : '-'} | ${verdict} |`);
  });
  if (detail) {
    // Threads by their median share, the busiest first.
    const rs = results[scene];
    const keys = new Set(rs.flat().flatMap((r) => [...r.per.keys()]));
    const rows = [...keys].map((k) => [k, rs.map((runs) => median(runs.map((r) => r.per.get(k) || 0)))]);
    rows.sort((x, y) => Math.max(...y[1]) - Math.max(...x[1]));
    console.log(`\n| ${scene}: thread | ` + urls.map((_, i) => letter(i)).join(' | ') + ' |');
    console.log('|---|' + urls.map(() => '---|').join(''));
    for (const [k, v] of rows) if (Math.max(...v) >= 0.1) console.log(`| ${k} | ${v.map((x) => x.toFixed(2) + '%').join(' | ')} |`);
  }
}
process.exit(missed ? 1 : 0);
