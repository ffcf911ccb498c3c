// The touch controls: four buttons that press the PC keys a player needs (q, a, space, and Escape
// or Ctrl+- to end), held ones repeating at the keyboard's typematic. Shown on touch screens only.
import { KEY_DOWN, KEY_ESCAPE, KEY_QUIT_AT_PAUSE, KEY_SERVE, KEY_UP } from './game-keys.js'; // made by the build
import { PHASE_COMPUTER_SCORES, PHASE_PLAYER_SCORES } from './phases.js'; // made by the build
import { Typematic } from './typematic.js';

const UP = [KEY_UP];
const DOWN = [KEY_DOWN];
const SPACE = [KEY_SERVE];
const ESCAPE = [KEY_ESCAPE];
const QUIT_AT_PAUSE = [KEY_QUIT_AT_PAUSE]; // the pause takes Escape for "play on": its own quit key is Ctrl+-

// The key the Quit control presses in a phase.
export function quitText(phase) {
  return phase === PHASE_PLAYER_SCORES || phase === PHASE_COMPUTER_SCORES ? QUIT_AT_PAUSE : ESCAPE;
}

export function controlText(name, phase) {
  if (name === 'up') return UP;
  if (name === 'down') return DOWN;
  if (name === 'serve') return SPACE;
  return quitText(phase);
}

// A device that is touch first (no hover, a coarse pointer) shows the controls from the start;
// elsewhere they wait for a touch, so that a keyboard player never has them in the way.
export const touchFirst = () =>
  typeof matchMedia === 'function' && matchMedia('(hover: none) and (pointer: coarse)').matches;

export class TouchControls {
  // `root` holds buttons with data-control="up|down|serve|quit"; `press(bytes, at)` hands a key
  // text to the game, `phase()` names the game's phase, `onShown(shown)` hears of showing.
  constructor(root, { press, phase, onShown = () => {}, nowMs = () => performance.now() }) {
    this.root = root;
    this.press = press;
    this.phase = phase;
    this.onShown = onShown;
    this.nowMs = nowMs;
    this.shown = false;
    // As on the PC keyboard, only the control pressed last repeats; letting it go ends the
    // repeats even if another is still held.
    this.typematic = new Typematic();
    this.held = null; // { name, pointerId }
    this.timer = 0;
    this.buttons = Array.from(root.querySelectorAll('[data-control]'));
    for (const button of this.buttons) this.wire(button);
    // A long press must not open a menu or start a selection.
    root.addEventListener('contextmenu', (e) => e.preventDefault());
    // A page put away mid-press may never hear the finger lift.
    document.addEventListener('visibilitychange', () => document.hidden && this.release());
  }

  show() {
    if (this.shown) return;
    this.shown = true;
    this.root.hidden = false;
    this.onShown(true);
  }

  hide() {
    if (!this.shown) return;
    this.release();
    this.shown = false;
    this.root.hidden = true;
    this.onShown(false);
  }

  wire(button) {
    const name = button.dataset.control;
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      // No focus taken from the game (the keyboard stays with it), no text selection, no
      // emulated mouse events.
      e.preventDefault();
      try {
        button.setPointerCapture(e.pointerId);
      } catch {
        // a pointer that is already gone: its up event follows
      }
      this.hold(name, e.pointerId, e.timeStamp || this.nowMs());
    });
    const letGo = (e) => {
      if (this.held && this.held.pointerId === e.pointerId) this.release();
    };
    button.addEventListener('pointerup', letGo);
    button.addEventListener('pointercancel', letGo);
    button.addEventListener('lostpointercapture', letGo);
    // Activation without a pointer (the keyboard, a screen reader): one press.
    button.addEventListener('click', (e) => {
      if (e.detail === 0) this.press(controlText(name, this.phase()), e.timeStamp || this.nowMs());
    });
  }

  hold(name, pointerId, at) {
    this.release();
    this.held = { name, pointerId };
    this.button(name).classList.add('held');
    this.look(at);
  }

  release() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = 0;
    if (this.held) this.button(this.held.name).classList.remove('held');
    this.held = null;
    this.typematic.pressDue(this.nowMs() * 1000, false);
  }

  button(name) {
    return this.buttons.find((b) => b.dataset.control === name);
  }

  // Presses when one is due, and comes back when the next one is.
  look(at) {
    this.timer = 0;
    if (!this.held) return;
    const nowUs = this.nowMs() * 1000;
    if (this.typematic.pressDue(nowUs, true)) this.press(controlText(this.held.name, this.phase()), at ?? this.nowMs());
    if (!this.held) return; // the press ended the game, and the page let go
    const dueMs = (this.typematic.repeatAt(this.typematic.repeats) - nowUs) / 1000;
    this.timer = setTimeout(() => this.look(), Math.max(1, Math.ceil(dueMs)));
  }
}
