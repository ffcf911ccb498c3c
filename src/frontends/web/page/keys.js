// The page's key events as the PC keyboard's key texts, as the window gives them: one byte for a
// key with a character code, 0 and the BIOS scan code for one without, nothing for the rest.

import { altScan, cp437High, ctrlKeys, specialByCode, specialByKey } from './pc-keys.js'; // made by the build

// The PC's character code of a character, 0 when it has none.
export function pcCharacterCode(ch) {
  if (ch.length !== 1) return 0;
  const c = ch.charCodeAt(0);
  if (c >= 32 && c < 127) return c;
  const i = cp437High.indexOf(ch);
  return i >= 0 ? 128 + i : 0;
}

// Keys without a character of their own, whatever the modifiers: a list of bytes, [] for none,
// or undefined when the key is not one of them.
function specialKey(key, code, ctrl, alt, shift) {
  // The grey keys and the keypad's with NumLock off are named alike by the page.
  const codes = specialByKey.get(key) || specialByCode.get(code);
  if (!codes) return undefined;
  const held = { '': true, shift, ctrl, alt };
  return codes.find(([modifier]) => held[modifier])[1].slice();
}

function ctrlCode(key, code) {
  if (/^[a-zA-Z]$/.test(key)) return [key.toLowerCase().charCodeAt(0) - 96];
  if (ctrlKeys.has(key)) return ctrlKeys.get(key).slice();
  // Layouts without Latin letters: the key's place decides.
  const m = /^Key([A-Z])$/.exec(code);
  if (m && key.length === 1 && key.charCodeAt(0) >= 128) return [m[1].charCodeAt(0) - 64];
  return [];
}

// `e` has the fields of a KeyboardEvent: key, code, shiftKey, ctrlKey, altKey, metaKey and,
// optionally, getModifierState. The result is an array of one or two bytes, or null for none.
export function keyText(e) {
  const key = e.key || '';
  const code = e.code || '';
  if (e.metaKey) return null; // the system's shortcuts
  const ctrl = !!e.ctrlKey;
  const shift = !!e.shiftKey;
  // AltGr makes characters; the page reports it as AltGraph (often with Ctrl and Alt set too).
  const altGraph = typeof e.getModifierState === 'function' && e.getModifierState('AltGraph');
  const alt = !!e.altKey && !altGraph;
  let text = specialKey(key, code, ctrl, alt, shift);
  if (text === undefined) {
    if (altGraph) {
      const c = pcCharacterCode(key);
      text = c ? [c] : [];
    } else if (ctrl && !alt) {
      text = ctrlCode(key, code);
    } else if (alt) {
      text = !ctrl && altScan.has(code) ? [0, altScan.get(code)] : [];
    } else {
      const c = pcCharacterCode(key);
      text = c ? [c] : [];
    }
  }
  return text.length ? text : null;
}

// Keys that stay with the browser even while the game has focus: reload, its own fullscreen and
// its tools. Every other key that gives a text is kept from it (no scrolling, zooming, finding).
export function browserKeeps(e) {
  return !e.ctrlKey && !e.altKey && (e.key === 'F5' || e.key === 'F11' || e.key === 'F12');
}

export function isFullscreenToggle(e) {
  return e.key === 'Enter' && e.altKey && !e.ctrlKey && !e.shiftKey && !e.metaKey;
}
