// Gamepads play as the keys do, as in the window: up and down (d-pad or left stick) as held q and
// a, with the PC's typematic repeat; A as space, Start as Escape, Back as the pause's quit key (31).
// Looked at once per animation frame by the driver, and on a timer while it runs no frames (a
// wait for a key), but only while a pad is connected: until the browser announces one, nothing is
// looked at. Listening for the announcement alone sets the browser polling for pads (about 1% of
// a core with none plugged in), so a player on the keyboard sets it aside: a key with no pad
// connected stops the listening until the page is shown again or a new game begins.
import { KEY_DOWN, KEY_ESCAPE, KEY_QUIT_AT_PAUSE, KEY_SERVE, KEY_UP } from './game-keys.js'; // made by the build
import { Typematic } from './typematic.js';

// The buttons of the browser's 'standard' mapping.
const SOUTH = 0;
const BACK = 8;
const START = 9;
const DPAD_UP = 12;
const DPAD_DOWN = 13;
const STICK_Y = 1;
// The stick counts past half way and lets go below a third: a resting stick never chatters.
const STICK_ON = 0.5;
const STICK_OFF = 1 / 3;
const LOOK_EVERY_MS = 8; // while the game waits with no animation frames

const buttonKeys = [
  [SOUTH, [KEY_SERVE]],
  [START, [KEY_ESCAPE]],
  [BACK, [KEY_QUIT_AT_PAUSE]],
];

export class Gamepads {
  // `pushKey(bytes, pressedAt)` hands a key text to the game; `framesRunning()` says whether the
  // driver's animation frames look at the pads already.
  constructor({ pushKey, framesRunning }) {
    this.pushKey = pushKey;
    this.framesRunning = framesRunning;
    this.up = new Typematic();
    this.down = new Typematic();
    this.pads = new Map(); // index -> { stickUp, stickDown, held: Set of buttons }
    this.timer = 0;
    this.lastLook = 0;
    this.listening = false;
    this.onChange = () => this.changed();
  }

  // Listens for pads. Nothing asks for them before the browser announces one: a page that asks
  // sets the browser polling for pads, with none plugged in too. A pad connected before the page
  // loaded is announced at its first press.
  listen() {
    if (this.listening || typeof navigator.getGamepads !== 'function') return;
    this.listening = true;
    addEventListener('gamepadconnected', this.onChange);
    addEventListener('gamepaddisconnected', this.onChange);
  }

  // The keyboard plays: with no pad connected, the browser need not poll for one.
  keyboardPlays() {
    if (!this.listening || this.timer) return;
    this.listening = false;
    removeEventListener('gamepadconnected', this.onChange);
    removeEventListener('gamepaddisconnected', this.onChange);
  }

  connected() {
    if (typeof navigator.getGamepads !== 'function') return [];
    return Array.from(navigator.getGamepads() || []).filter((p) => p && p.connected);
  }

  // A pad came or went: the timer runs while there is one; a pad that left holds nothing.
  changed() {
    const present = this.connected();
    for (const index of this.pads.keys()) if (!present.some((p) => p.index === index)) this.pads.delete(index);
    if (present.length && !this.timer) {
      this.timer = setInterval(() => {
        if (!this.framesRunning()) this.look();
      }, LOOK_EVERY_MS);
    } else if (!present.length && this.timer) {
      clearInterval(this.timer);
      this.timer = 0;
    }
    this.look();
  }

  // Gives the keys due now.
  look() {
    if (!this.timer) {
      // No pad: settle what a pad that left was holding.
      this.up.pressDue(0, false);
      this.down.pressDue(0, false);
      return;
    }
    const now = performance.now();
    const since = this.lastLook;
    this.lastLook = now;
    let up = false;
    let down = false;
    let newsAt = now;
    const pushes = [];
    for (const pad of this.connected()) {
      if (pad.mapping !== 'standard') continue; // no telling which button is which
      let state = this.pads.get(pad.index);
      if (!state) {
        state = { stickUp: false, stickDown: false, held: new Set() };
        this.pads.set(pad.index, state);
      }
      const pressed = (i) => !!(pad.buttons[i] && pad.buttons[i].pressed);
      const y = pad.axes[STICK_Y] || 0;
      state.stickUp = y <= -(state.stickUp ? STICK_OFF : STICK_ON);
      state.stickDown = y >= (state.stickDown ? STICK_OFF : STICK_ON);
      up = up || pressed(DPAD_UP) || state.stickUp;
      down = down || pressed(DPAD_DOWN) || state.stickDown;
      // The pad's own time of its last change, when it is news: the press's time, for the figures.
      const at = pad.timestamp > since && pad.timestamp <= now ? pad.timestamp : now;
      newsAt = Math.min(newsAt, at);
      for (const [button, bytes] of buttonKeys) {
        if (pressed(button) && !state.held.has(button)) {
          state.held.add(button);
          pushes.push([bytes, at]);
        } else if (!pressed(button)) {
          state.held.delete(button);
        }
      }
    }
    const nowUs = Math.round(now * 1000);
    if (this.up.pressDue(nowUs, up)) this.pushKey([KEY_UP], newsAt);
    if (this.down.pressDue(nowUs, down)) this.pushKey([KEY_DOWN], newsAt);
    for (const [bytes, at] of pushes) this.pushKey(bytes, at);
  }
}
