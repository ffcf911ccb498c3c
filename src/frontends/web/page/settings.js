// The player's settings in the page: the sound's volume and mute, kept in local storage, changed
// by keys that never reach the game (Alt+M, Alt+Up, Alt+Down), overridden for one visit by the
// address (?volume=N, ?mute). Only what the player changes in play is stored.
export const STORAGE_KEY = 'volley.settings';
export const VOLUME_MAX = 100;
export const VOLUME_STEP = 10;
export const NOTICE_MS = 1500;

const defaults = () => ({ volume: VOLUME_MAX, mute: false });

// The next multiple of the step up (direction > 0) or down, within 0..100.
export function steppedVolume(volume, direction) {
  const down = Math.floor(volume / VOLUME_STEP) * VOLUME_STEP;
  const next = direction > 0 ? down + VOLUME_STEP : down === volume ? down - VOLUME_STEP : down;
  return Math.min(VOLUME_MAX, Math.max(0, next));
}

// 'mute', 'louder', 'quieter' or null for a keydown event.
export function settingsKey(e) {
  if (!e.altKey || e.ctrlKey || e.metaKey) return null;
  if (e.code === 'KeyM' || e.key === 'm' || e.key === 'M') return 'mute';
  if (e.key === 'ArrowUp') return 'louder';
  if (e.key === 'ArrowDown') return 'quieter';
  return null;
}

const wholeVolume = (v) => Number.isInteger(v) && v >= 0 && v <= VOLUME_MAX;

// The stored text as settings; a problem (one line) and the defaults when it is damaged.
export function parseStored(text) {
  if (text === null || text === undefined) return { settings: defaults(), problem: null };
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return { settings: defaults(), problem: 'not JSON' };
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return { settings: defaults(), problem: 'not an object' };
  if ('volume' in v && !wholeVolume(v.volume)) return { settings: defaults(), problem: 'volume must be 0 to 100' };
  if ('mute' in v && typeof v.mute !== 'boolean') return { settings: defaults(), problem: 'mute must be true or false' };
  // Keys this version does not know are kept for the versions that do.
  return { settings: { ...v, ...defaults(), ...pick(v) }, problem: null };
}

function pick(v) {
  const out = {};
  if ('volume' in v) out.volume = v.volume;
  if ('mute' in v) out.mute = v.mute;
  return out;
}

// The address's overrides: ?volume=N (0..100) and ?mute; a bad volume is one line and ignored.
export function addressOverrides(params) {
  const out = {};
  let problem = null;
  if (params.has('volume')) {
    const text = params.get('volume');
    const v = /^\d{1,3}$/.test(text) ? Number(text) : NaN;
    if (wholeVolume(v)) out.volume = v;
    else problem = `the volume in the address must be 0 to 100, not '${text}'`;
  }
  if (params.has('mute')) out.mute = true;
  return { overrides: out, problem };
}

export class PageSettings {
  // `storage` is localStorage or null (a browser that refuses it); `report(line)` tells problems.
  constructor(storage, overrides = {}, report = () => {}) {
    this.storage = storage;
    this.report = report;
    this.writeFailed = false;
    let text = null;
    try {
      text = storage ? storage.getItem(STORAGE_KEY) : null;
    } catch (e) {
      report('The settings could not be read (' + e.message + '); the defaults are used.');
    }
    const { settings, problem } = parseStored(text);
    if (problem) report(`Ignoring the stored settings (${problem}); the defaults are used.`);
    this.stored = settings;
    this.current = { volume: settings.volume, mute: settings.mute, ...overrides };
  }

  gain() {
    return this.current.mute ? 0 : this.current.volume / VOLUME_MAX;
  }

  notice() {
    const level = `Volume ${this.current.volume}%`;
    return this.current.mute ? `Muted (${level})` : level;
  }

  // Each returns the line the notice shows.
  toggleMute() {
    this.current.mute = this.stored.mute = !this.current.mute;
    this.save();
    return this.notice();
  }

  step(direction) {
    // A change of volume is meant to be heard.
    this.current.mute = this.stored.mute = false;
    this.current.volume = this.stored.volume = steppedVolume(this.current.volume, direction);
    this.save();
    return this.notice();
  }

  save() {
    if (!this.storage) return;
    try {
      this.storage.setItem(STORAGE_KEY, JSON.stringify(this.stored));
      this.writeFailed = false;
    } catch (e) {
      if (!this.writeFailed) this.report('The settings could not be kept (' + e.message + '); the game goes on.');
      this.writeFailed = true;
    }
  }
}

// A browser may refuse local storage altogether (a sandbox, a private window's policy).
export function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
