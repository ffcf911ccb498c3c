// The page's key events as the PC keyboard's key texts, as the window gives them: one byte for a
// key with a character code, 0 and the BIOS scan code for one without, nothing for the rest.

// Unicode of the PC's characters 128..255 (code page 437).
const cp437High =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// The PC's character code of a character, 0 when it has none.
export function pcCharacterCode(ch) {
  if (ch.length !== 1) return 0;
  const c = ch.charCodeAt(0);
  if (c >= 32 && c < 127) return c;
  const i = cp437High.indexOf(ch);
  return i >= 0 ? 128 + i : 0;
}

// Grey keys (and the keypad's with NumLock off, which the page names alike): plain and Ctrl codes.
const navigation = {
  Home: [71, 119], ArrowUp: [72, 141], PageUp: [73, 132], ArrowLeft: [75, 115],
  ArrowRight: [77, 116], End: [79, 117], ArrowDown: [80, 145], PageDown: [81, 118],
  Insert: [82, 146], Delete: [83, 147],
};

// Alt gives the scan code of the key's place on the keyboard, whatever the layout prints on it.
const altScan = {};
'QWERTYUIOP'.split('').forEach((c, i) => (altScan['Key' + c] = 16 + i));
'ASDFGHJKL'.split('').forEach((c, i) => (altScan['Key' + c] = 30 + i));
'ZXCVBNM'.split('').forEach((c, i) => (altScan['Key' + c] = 44 + i));
'123456789'.split('').forEach((c, i) => (altScan['Digit' + c] = 120 + i));
Object.assign(altScan, { Digit0: 129, Minus: 130, Equal: 131 });

// Ctrl with the layout's key, Shift or not.
const ctrlPunctuation = { '[': 27, '{': 27, '\\': 28, '|': 28, ']': 29, '}': 29, 6: 30, '^': 30, '-': 31, _: 31 };

// Keys without a character of their own, whatever the modifiers: a list of bytes, [] for none,
// or undefined when the key is not one of them.
function specialKey(key, code, ctrl, alt, shift) {
  if (key === 'Escape') return [27];
  if (key === 'Enter') return [ctrl ? 10 : 13];
  if (key === 'Backspace') return [ctrl ? 127 : 8];
  if (key === 'Tab') return shift ? [0, 15] : ctrl || alt ? [] : [9];
  if (code === 'Pause') return ctrl ? [0, 0] : []; // Ctrl+Break
  const f = /^F([1-9]|1[0-2])$/.exec(key);
  if (f) {
    const n = Number(f[1]);
    if (n >= 11) return [0, (alt ? 139 : ctrl ? 137 : shift ? 135 : 133) + n - 11];
    return [0, (alt ? 104 : ctrl ? 94 : shift ? 84 : 59) + n - 1];
  }
  if (key in navigation) return [0, navigation[key][ctrl ? 1 : 0]];
  if (key === 'Clear') return []; // the keypad's 5 with NumLock off
  return undefined;
}

function ctrlCode(key, code) {
  if (/^[a-zA-Z]$/.test(key)) return [key.toLowerCase().charCodeAt(0) - 96];
  if (key in ctrlPunctuation) return [ctrlPunctuation[key]];
  if (key === '2' || key === '@') return [0, 3];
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
      text = !ctrl && code in altScan ? [0, altScan[code]] : [];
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
