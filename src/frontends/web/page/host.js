// The page's half of the game's host: the waits, the clock, the canvas, the speaker and the console.
// A wait parks the game (Asyncify) until an animation frame, a timer or a key wakes it again.
import { TIME_PER_MS } from './clock.js';

export class PageHost {
  constructor({ clock, screen, speaker, ui }) {
    this.clock = clock;
    this.screen = screen;
    this.speaker = speaker;
    this.ui = ui;
    this.module = null;
    this.parked = null; // { kind: 'frame' | 'time' | 'key', wake }
    this.timer = 0;
    this.tickRequested = false;
    this.ran = true; // the game has run since the screen was last looked at
    this.pushTimes = []; // when each key still in the game's buffer was pressed
    this.latencies = []; // key press to the canvas showing the frame that read it, in ms
    this.phaseName = '';
  }

  // ---- called by the game
  now() {
    return this.clock.now();
  }
  sleepFrame(until, wake) {
    this.parked = { kind: 'frame', wake };
    this.requestTick();
  }
  sleepUntil(until, wake) {
    this.parked = { kind: 'time', wake };
    const ms = Math.max(1, Math.ceil((until - this.clock.now()) / TIME_PER_MS));
    this.timer = setTimeout(() => {
      this.timer = 0;
      if (this.parked && this.parked.kind === 'time') this.resume();
    }, ms);
  }
  waitKey(wake) {
    this.parked = { kind: 'key', wake };
    this.speaker.rest();
    this.requestTick(); // show what was drawn before the wait
  }
  openGraphics() {
    return this.screen.open();
  }
  restoreDisplay() {
    this.screen.restore();
  }
  tone(hz, start, periods) {
    this.speaker.tone(hz, start, periods);
  }
  soundStopped(at) {
    this.speaker.cut(at);
  }
  write(text) {
    this.ui.console(text);
  }
  phase(name) {
    this.phaseName = name;
    this.ui.phase(name);
  }

  // ---- called by the page
  // Hands a key text to the game's buffer; false when the buffer was full.
  pushKey(bytes, pressedAt) {
    const m = this.module;
    const accepted = m._volley_push_key(bytes.length, bytes[0], bytes[1] || 0) === 1;
    if (accepted) this.pushTimes.push(pressedAt);
    if (this.parked && this.parked.kind === 'key') {
      this.speaker.wake();
      this.resume();
    }
    return accepted;
  }

  resume() {
    this.wakeGame();
    this.requestTick();
  }

  wakeGame() {
    const { wake } = this.parked;
    this.parked = null;
    this.ran = true;
    wake(); // runs the game until its next wait
  }

  requestTick() {
    if (this.tickRequested) return;
    this.tickRequested = true;
    requestAnimationFrame(() => this.tick());
  }

  // Once per animation frame: the rally's frames up to the clock, then the picture.
  tick() {
    this.tickRequested = false;
    if (this.parked && this.parked.kind === 'frame') this.wakeGame();
    if (this.ran || this.screen.stale) {
      this.ran = false;
      this.present();
    }
    if (this.parked && this.parked.kind === 'frame') this.requestTick();
  }

  // Draws the screen again although the game has not changed it (the canvas was resized).
  redraw() {
    this.requestTick();
  }

  present() {
    const m = this.module;
    // The rows and columns that changed since the last picture, and their pixels.
    const changed = m._volley_screen_update(this.screen.stale ? 1 : 0);
    if (changed) {
      const [first, count, left, right, pixels] = m.HEAP32.subarray(changed >> 2, (changed >> 2) + 5);
      this.screen.present(m.HEAPU8.subarray(pixels, pixels + count * 640 * 4), first, count, left, right);
    }
    // Keys read since the last picture are shown by this one.
    const read = this.pushTimes.length - m._volley_keys_waiting();
    if (read > 0) {
      const shown = performance.now();
      for (const t of this.pushTimes.splice(0, read)) this.latencies.push(shown - t);
      if (this.latencies.length > 1000) this.latencies.splice(0, this.latencies.length - 1000);
    }
  }

  // Forgets a finished game's waits.
  reset() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = 0;
    this.parked = null;
    this.pushTimes = [];
  }
}
