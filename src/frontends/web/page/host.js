// The page's half of the game's host: the clock, the canvas, the speaker and the console, and the
// driver that steps the game. A step runs the game until it waits and says for what: the next
// rally frame (an animation frame runs the frames up to the clock, then draws the picture; a key
// does the same at once), a moment (a timer), a key (the next key press), or its end.
import { TIME_PER_MS } from './clock.js';

// What a step answers, as web_main.cpp gives it; an exit status (0 and up) at the end.
const WAIT_FRAME = -1;
const WAIT_TIME = -2;
const WAIT_KEY = -3;

export class PageHost {
  constructor({ clock, screen, speaker, ui }) {
    this.clock = clock;
    this.screen = screen;
    this.speaker = speaker;
    this.ui = ui;
    this.module = null;
    this.waiting = null; // 'frame' | 'time' | 'key' while a game runs
    this.ended = null; // called with the exit status
    this.timer = 0;
    this.tickRequested = false;
    this.ran = true; // the game has run since the screen was last looked at
    this.pushTimes = []; // when each key still in the game's buffer was pressed
    this.latencies = []; // key press to the canvas showing the frame that read it, in ms
    this.phaseName = '';
    this.replay = null; // the replay player, which takes the tones while a replay is watched
  }

  // ---- called by the game
  now() {
    return this.clock.now();
  }
  openGraphics() {
    return this.screen.open();
  }
  restoreDisplay() {
    this.screen.restore();
  }
  tone(hz, start, periods) {
    if (this.replay) this.replay.tone(hz, start, periods);
    else this.speaker.tone(hz, start, periods);
  }
  soundStopped(at) {
    if (this.replay) this.replay.cut(at);
    else this.speaker.cut(at);
  }
  write(text) {
    this.ui.console(text);
  }
  phase(name) {
    this.phaseName = name;
    this.ui.phase(name);
  }

  // ---- called by the page
  // Runs a started game to its end; resolves with its exit status.
  play() {
    return new Promise((resolve) => {
      this.ended = resolve;
      this.step();
    });
  }

  // Hands a key text to the game's buffer; false when the buffer was full.
  pushKey(bytes, pressedAt) {
    const m = this.module;
    const accepted = m._page_push_key(bytes.length, bytes[0], bytes[1] || 0) === 1;
    if (accepted) this.pushTimes.push(pressedAt);
    if (this.waiting === 'key') this.speaker.wake();
    // The game reads the key now rather than at the next animation frame (the frames due by now
    // run, the first of them reads it), and its picture goes to the canvas from this event, in
    // time for the browser's next display frame however late in the frame the key came.
    if (accepted && (this.waiting === 'key' || this.waiting === 'frame')) {
      this.step();
      if (this.ran) {
        this.ran = false;
        this.present();
      }
    }
    return accepted;
  }

  // Runs the game until its next wait, and waits for that.
  step() {
    this.waiting = null;
    this.ran = true;
    const wait = this.module._page_step();
    if (wait === WAIT_FRAME) {
      this.waiting = 'frame';
    } else if (wait === WAIT_TIME) {
      this.waiting = 'time';
      const ms = Math.max(1, Math.ceil((this.module._page_until() - this.clock.now()) / TIME_PER_MS));
      this.timer = setTimeout(() => {
        this.timer = 0;
        if (this.waiting === 'time') this.step();
      }, ms);
    } else if (wait === WAIT_KEY) {
      this.waiting = 'key';
      this.speaker.rest();
    } else {
      const ended = this.ended;
      this.ended = null;
      this.present(); // the display as the game left it
      if (ended) ended(wait);
      return;
    }
    this.requestTick(); // the next rally frames, or the picture drawn before the wait
  }

  requestTick() {
    if (this.tickRequested) return;
    this.tickRequested = true;
    requestAnimationFrame(() => this.tick());
  }

  // Once per animation frame: the rally's frames up to the clock, then the picture.
  tick() {
    this.tickRequested = false;
    if (this.beforeFrames) this.beforeFrames(); // the page's gamepads, before the frames read keys
    if (this.waiting === 'frame') this.step();
    if (this.ran || this.screen.stale) {
      this.ran = false;
      this.present();
    }
  }

  // Draws the screen again although the game has not changed it (the canvas was resized).
  redraw() {
    this.requestTick();
  }

  present() {
    const m = this.module;
    // The rectangles that changed since the last picture, drawn from the picture in the
    // module's memory.
    const changed = m._page_screen_update(this.screen.stale ? 1 : 0);
    if (changed) {
      const n = m.HEAP32[changed >> 2];
      this.screen.present(m.HEAPU8, m._page_screen_rgba(), m.HEAP32.subarray((changed >> 2) + 1, (changed >> 2) + 1 + 4 * n));
    }
    // Keys read since the last picture are shown by this one.
    const read = this.pushTimes.length - m._page_keys_waiting();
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
    this.waiting = null;
    this.ended = null;
    this.pushTimes = [];
  }
}
