// The replay player: plays a replay on the game's own virtual clock, which this drives from the
// animation frames at the chosen speed, and seeks exactly through the core's keyframes. Sound
// follows at 1x only; slower, faster or paused it is silent. Controls by buttons, the timeline
// and keys, the same keys as the window's player.
import { TIME_PER_MS, TIME_PER_SECOND } from './clock.js';

export const SPEEDS = [0.25, 0.5, 1, 2, 4, 8];
export const JUMP = 5 * TIME_PER_SECOND;
// A page that was put away for a while catches up at most this much in one animation frame.
const MOST_PER_TICK = 250 * TIME_PER_MS;
// The player makes its keyframes the first time it passes a moment: a seek beyond the furthest
// moment reached plays there in slices of about SLICE_MS of work between the page's other work,
// so that even a replay of days stays answerable while it is sought through. A slice starts at
// this much play and doubles while the work takes less (a long wait for a key costs nothing).
export const SEEK_SLICE = 30 * TIME_PER_SECOND;
const SLICE_MS = 12;

// The player's key, by the DOM key event: what it does, or null for a key it leaves alone.
export function playerAction(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  switch (e.key) {
    case ' ': return 'toggle';
    case 'ArrowLeft': return 'back';
    case 'ArrowRight': return 'forward';
    case ',': case '<': return 'previous';
    case '.': case '>': return 'next';
    case '-': case '_': return 'slower';
    case '=': case '+': return 'faster';
    case 'Home': return 'start';
    case 'End': return 'end';
    case 'Escape': return 'leave';
    default: return null;
  }
}

// 83.4 s as 1:23.4.
export function playTime(t) {
  const tenths = Math.floor(Math.max(0, t) / (TIME_PER_SECOND / 10));
  const minutes = Math.floor(tenths / 600);
  const seconds = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return `${minutes}:${seconds}`;
}

export class ReplayPlayer {
  // `core` plays the replay (see web_main.cpp's page_player_*), `present()` draws its screen,
  // `els` the controls, `onLeave()` is called on Escape or the Leave button.
  constructor({ core, clock, speaker, present, els, onLeave, nowMs = () => performance.now() }) {
    Object.assign(this, { core, clock, speaker, present, els, onLeave, nowMs });
    this.playing = false;
    this.speedIndex = SPEEDS.indexOf(1);
    this.offset = 0; // the page's clock minus the replay's at 1x, for the tones
    this.lastMs = 0;
    this.tickRequested = false;
    this.dragging = false;
    this.marks = { from: null, to: null };
    this.reached = 0; // the furthest moment played or sought to
    this.seeking = null; // a seek beyond it, under way
    this.onTick = null; // the clip maker's: each picture while playing
    this.onPause = null; // and when the playing stops
    this.until = null; // playing goes no further than this (the clip's end mark)
    this.wire();
  }

  speedIndexOf(speed) {
    return SPEEDS.indexOf(speed);
  }

  get speed() {
    return SPEEDS[this.speedIndex];
  }
  get sounding() {
    return this.playing && this.speed === 1;
  }

  wire() {
    const { els } = this;
    const on = (el, f) => el.addEventListener('click', () => { f(); els.focus(); });
    on(els.play, () => this.toggle());
    on(els.back, () => this.jump(-JUMP));
    on(els.forward, () => this.jump(JUMP));
    on(els.previous, () => this.step(-1));
    on(els.next, () => this.step(1));
    on(els.slower, () => this.setSpeed(this.speedIndex - 1));
    on(els.faster, () => this.setSpeed(this.speedIndex + 1));
    on(els.markFrom, () => this.mark('from'));
    on(els.markTo, () => this.mark('to'));
    on(els.leave, () => this.onLeave());
    // Dragging seeks as it goes; the browser gives the range mouse, touch and arrow keys.
    els.timeline.addEventListener('input', () => {
      this.dragging = true;
      this.seek(Number(els.timeline.value) * TIME_PER_MS);
    });
    els.timeline.addEventListener('change', () => { this.dragging = false; });
  }

  // The replay was opened afresh: at its start, playing at 1x.
  begin() {
    this.speedIndex = SPEEDS.indexOf(1);
    this.reached = 0;
    this.seeking = null;
    this.marks = { from: null, to: null };
    this.showMarks();
    this.present();
    this.show();
    this.play();
  }

  stop() {
    this.pause();
    this.seeking = null;
    this.onTick = null;
  }

  // What a key does in the player; false for a key it leaves alone.
  key(e) {
    const action = playerAction(e);
    if (!action) return false;
    e.preventDefault();
    if (e.repeat && (action === 'toggle' || action === 'leave')) return true;
    this.act(action);
    return true;
  }

  act(action) {
    switch (action) {
      case 'toggle': this.toggle(); break;
      case 'back': this.jump(-JUMP); break;
      case 'forward': this.jump(JUMP); break;
      case 'previous': this.step(-1); break;
      case 'next': this.step(1); break;
      case 'slower': this.setSpeed(this.speedIndex - 1); break;
      case 'faster': this.setSpeed(this.speedIndex + 1); break;
      case 'start': this.seek(0); break;
      case 'end': this.seek(Infinity); break; // the game's end, wherever it turns out to be
      case 'leave': this.onLeave(); break;
    }
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  play() {
    if (this.core.ended()) this.core.seek(0); // at the end, from the start
    this.playing = true;
    this.anchor();
    this.requestTick();
    this.show();
  }

  pause() {
    if (!this.playing) return;
    this.playing = false;
    this.silence();
    this.show();
    if (this.onPause) this.onPause();
  }

  // The replay's time and the page's clock are tied afresh: after a seek, a pause, a new speed.
  anchor() {
    if (this.sounding) this.speaker.wake(); // it may have rested while a game waited for a key
    this.lastMs = this.nowMs();
    this.offset = this.clock.now() - this.core.time();
    this.core.sound(this.sounding);
  }

  silence() {
    this.core.sound(false);
    this.speaker.cut(this.clock.now());
    if (!this.sounding) this.speaker.rest(); // suspended soon: a paused replay costs nothing
  }

  setSpeed(index) {
    const i = Math.max(0, Math.min(SPEEDS.length - 1, index));
    if (i === this.speedIndex) return;
    this.speedIndex = i;
    this.silence();
    if (this.playing) this.anchor();
    this.show();
  }

  // Exactly to `t`; resolves once there.
  seek(t) {
    if (this.playing && this.onPause) this.onPause(); // a clip stops at a seek
    this.silence();
    // Past the replay's last moment the game may still run a little before it ends: the core
    // stops at the end.
    const to = Math.max(0, t);
    if (to > this.reached + SEEK_SLICE) return this.seekAhead(to);
    this.seeking = null;
    this.core.seek(to);
    this.arrived();
    return Promise.resolve();
  }

  arrived() {
    this.reached = Math.max(this.reached, this.core.time());
    if (this.playing) this.anchor();
    this.present();
    this.show();
  }

  // Beyond the furthest moment reached: there a slice at a time, the picture and the time shown
  // on the way. A later seek takes over.
  async seekAhead(target) {
    const seeking = { target };
    this.seeking = seeking;
    let slice = SEEK_SLICE;
    for (;;) {
      const next = Math.min(target, this.reached + slice);
      const began = this.nowMs();
      this.core.seek(next);
      const took = this.nowMs() - began;
      if (took < SLICE_MS / 2) slice *= 2;
      else if (took > SLICE_MS * 2 && slice > SEEK_SLICE) slice /= 2;
      this.reached = Math.max(this.reached, this.core.time());
      this.present();
      this.show();
      // At the target, or at the game's end before it.
      if (next >= target || this.core.time() < next) break;
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (this.seeking !== seeking) return;
    }
    this.seeking = null;
    this.core.seek(target);
    this.arrived();
  }

  jump(by) {
    this.seek(this.core.time() + by);
  }

  // One frame back or forward; pauses first.
  step(direction) {
    this.pause();
    this.seeking = null; // from wherever a seek ahead has got to
    this.core.frame(direction);
    this.present();
    this.show();
  }

  // A tone of the replay's, on its own timeline: to the speaker at 1x only.
  tone(hz, start, periods) {
    if (this.sounding) this.speaker.tone(hz, start + this.offset, periods);
  }
  cut(at) {
    if (this.sounding) this.speaker.cut(at + this.offset);
  }

  requestTick() {
    if (this.tickRequested) return;
    this.tickRequested = true;
    requestAnimationFrame(() => this.tick());
  }

  tick() {
    this.tickRequested = false;
    if (!this.playing) return;
    if (this.seeking) {
      this.requestTick(); // plays on from where the seek arrives
      return;
    }
    const nowMs = this.nowMs();
    const from = this.core.time();
    let to = this.sounding
      ? this.clock.now() - this.offset // at 1x the speaker's clock leads, as in a game
      : from + (nowMs - this.lastMs) * TIME_PER_MS * this.speed;
    this.lastMs = nowMs;
    if (to - from > MOST_PER_TICK * Math.max(1, this.speed)) {
      to = from + MOST_PER_TICK * Math.max(1, this.speed);
      this.anchorAt(to);
    }
    this.core.advance(this.until === null ? to : Math.min(to, this.until));
    this.reached = Math.max(this.reached, this.core.time());
    this.present();
    if (this.onTick) this.onTick(this.core.time());
    if (this.core.ended()) {
      this.pause(); // the end: it stays on the last picture
      return;
    }
    this.show();
    this.requestTick();
  }

  anchorAt(t) {
    this.offset = this.clock.now() - t;
  }

  mark(which) {
    this.marks[which] = this.core.time();
    const { from, to } = this.marks;
    if (from !== null && to !== null && from > to) this.marks = { from: to, to: from };
    this.showMarks();
  }

  showMarks() {
    const { from, to } = this.marks;
    const text = (m) => (m === null ? '–' : playTime(m));
    this.els.marks.textContent = `${text(from)} to ${text(to)}`;
    this.els.clip.disabled = !(from !== null && to !== null && to > from);
  }

  show() {
    const { els, core } = this;
    els.timeline.max = String(Math.floor(core.length() / TIME_PER_MS)); // known better as it plays
    els.play.textContent = this.playing ? 'Pause' : 'Play';
    els.speed.textContent = `${this.speed < 1 ? '1/' + 1 / this.speed : this.speed}×`;
    els.time.textContent = `${playTime(core.time())} / ${playTime(core.length())}`;
    if (!this.dragging) els.timeline.value = String(Math.floor(core.time() / TIME_PER_MS));
  }
}
