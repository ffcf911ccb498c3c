// The page's key table: DOM key events to the PC key texts the game reads, one case a row.
// Runs in node on the page's own module; no browser needed.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

// The page's module beside the key table that the build made for it (see CMakeLists.txt).
const modulePath = process.env.VOLLEY_KEYS_MODULE;
if (!modulePath) {
  console.error('keys.test.mjs: VOLLEY_KEYS_MODULE is not set (run it through ctest)');
  process.exit(2);
}
const { keyText, browserKeeps, isFullscreenToggle } = await import(pathToFileURL(modulePath).href);

// [description, event fields, expected bytes or null]
function ev(key, code = '', mods = '') {
  return {
    key, code,
    shiftKey: mods.includes('S'), ctrlKey: mods.includes('C'), altKey: mods.includes('A'),
    metaKey: mods.includes('M'),
    getModifierState: (m) => m === 'AltGraph' && mods.includes('G'),
  };
}

const table = [
  // characters, by layout, Shift and Caps Lock as the page reports them
  ['q', ev('q', 'KeyQ'), [113]],
  ['Shift+q', ev('Q', 'KeyQ', 'S'), [81]],
  ['space', ev(' ', 'Space'), [32]],
  ['a digit', ev('7', 'Digit7'), [55]],
  ['an accented letter, in the PC character set', ev('é', 'Digit2'), [130]],
  ['a character the PC lacks', ev('€', 'KeyE', 'G'), null],
  ['a dead key', ev('Dead', 'BracketLeft'), null],
  ['AltGr makes characters', ev('@', 'KeyQ', 'CAG'), [64]],
  // keys with codes of their own
  ['Escape', ev('Escape', 'Escape'), [27]],
  ['Ctrl+Escape', ev('Escape', 'Escape', 'C'), [27]],
  ['Enter', ev('Enter', 'Enter'), [13]],
  ['Ctrl+Enter', ev('Enter', 'Enter', 'C'), [10]],
  ['Backspace', ev('Backspace', 'Backspace'), [8]],
  ['Ctrl+Backspace', ev('Backspace', 'Backspace', 'C'), [127]],
  ['Tab', ev('Tab', 'Tab'), [9]],
  ['Shift+Tab', ev('Tab', 'Tab', 'S'), [0, 15]],
  ['Ctrl+Tab gives nothing', ev('Tab', 'Tab', 'C'), null],
  ['Ctrl+Break', ev('Cancel', 'Pause', 'C'), [0, 0]],
  ['Pause alone gives nothing', ev('Pause', 'Pause'), null],
  // function keys and their modifiers
  ['F1', ev('F1', 'F1'), [0, 59]],
  ['F10', ev('F10', 'F10'), [0, 68]],
  ['F11', ev('F11', 'F11'), [0, 133]],
  ['F12', ev('F12', 'F12'), [0, 134]],
  ['Shift+F1', ev('F1', 'F1', 'S'), [0, 84]],
  ['Ctrl+F10', ev('F10', 'F10', 'C'), [0, 103]],
  ['Alt+F1', ev('F1', 'F1', 'A'), [0, 104]],
  ['Alt+F10', ev('F10', 'F10', 'A'), [0, 113]],
  ['Shift+F12', ev('F12', 'F12', 'S'), [0, 136]],
  // the grey keys, and with Ctrl
  ['Home', ev('Home', 'Home'), [0, 71]],
  ['Up', ev('ArrowUp', 'ArrowUp'), [0, 72]],
  ['PgUp', ev('PageUp', 'PageUp'), [0, 73]],
  ['Left', ev('ArrowLeft', 'ArrowLeft'), [0, 75]],
  ['Right', ev('ArrowRight', 'ArrowRight'), [0, 77]],
  ['End', ev('End', 'End'), [0, 79]],
  ['Down', ev('ArrowDown', 'ArrowDown'), [0, 80]],
  ['PgDn', ev('PageDown', 'PageDown'), [0, 81]],
  ['Ins', ev('Insert', 'Insert'), [0, 82]],
  ['Del', ev('Delete', 'Delete'), [0, 83]],
  ['keypad 8 with NumLock off', ev('ArrowUp', 'Numpad8'), [0, 72]],
  ['keypad 5 with NumLock off', ev('Clear', 'Numpad5'), null],
  ['Ctrl+Left', ev('ArrowLeft', 'ArrowLeft', 'C'), [0, 115]],
  ['Ctrl+Right', ev('ArrowRight', 'ArrowRight', 'C'), [0, 116]],
  ['Ctrl+End', ev('End', 'End', 'C'), [0, 117]],
  ['Ctrl+PgDn', ev('PageDown', 'PageDown', 'C'), [0, 118]],
  ['Ctrl+Home', ev('Home', 'Home', 'C'), [0, 119]],
  ['Ctrl+PgUp', ev('PageUp', 'PageUp', 'C'), [0, 132]],
  // Ctrl with letters and punctuation, Shift or not
  ['Ctrl+A', ev('a', 'KeyA', 'C'), [1]],
  ['Ctrl+Shift+Z', ev('Z', 'KeyZ', 'CS'), [26]],
  ['Ctrl+[', ev('[', 'BracketLeft', 'C'), [27]],
  ['Ctrl+\\', ev('\\', 'Backslash', 'C'), [28]],
  ['Ctrl+]', ev(']', 'BracketRight', 'C'), [29]],
  ['Ctrl+Shift+]', ev('}', 'BracketRight', 'CS'), [29]],
  ['Ctrl+6', ev('6', 'Digit6', 'C'), [30]],
  ['Ctrl+Shift+6', ev('^', 'Digit6', 'CS'), [30]],
  ['Ctrl+- (ends the game at the pause)', ev('-', 'Minus', 'C'), [31]],
  ['Ctrl+Shift+-', ev('_', 'Minus', 'CS'), [31]],
  ['Ctrl+2', ev('2', 'Digit2', 'C'), [0, 3]],
  ['Ctrl with a Cyrillic layout goes by the key\'s place', ev('ф', 'KeyA', 'C'), [1]],
  ['Ctrl+Alt+letter gives nothing', ev('q', 'KeyQ', 'CA'), null],
  // Alt: the place on the keyboard
  ['Alt+Q', ev('q', 'KeyQ', 'A'), [0, 16]],
  ['Alt+P', ev('p', 'KeyP', 'A'), [0, 25]],
  ['Alt+A', ev('a', 'KeyA', 'A'), [0, 30]],
  ['Alt+L', ev('l', 'KeyL', 'A'), [0, 38]],
  ['Alt+Z', ev('z', 'KeyZ', 'A'), [0, 44]],
  ['Alt+M', ev('m', 'KeyM', 'A'), [0, 50]],
  ['Alt+1', ev('1', 'Digit1', 'A'), [0, 120]],
  ['Alt+9', ev('9', 'Digit9', 'A'), [0, 128]],
  ['Alt+0', ev('0', 'Digit0', 'A'), [0, 129]],
  ['Alt+-', ev('-', 'Minus', 'A'), [0, 130]],
  ['Alt+=', ev('=', 'Equal', 'A'), [0, 131]],
  ['Alt on a French layout goes by the place', ev('a', 'KeyQ', 'A'), [0, 16]],
  ['Alt+comma gives nothing', ev(',', 'Comma', 'A'), null],
  // modifiers alone and system shortcuts
  ['Shift alone', ev('Shift', 'ShiftLeft', 'S'), null],
  ['Control alone', ev('Control', 'ControlLeft', 'C'), null],
  ['Alt alone', ev('Alt', 'AltLeft', 'A'), null],
  ['CapsLock', ev('CapsLock', 'CapsLock'), null],
  ['Meta+q', ev('q', 'KeyQ', 'M'), null],
];

test('each key event gives the PC key text of the table', () => {
  const wrong = table
    .filter(([, event, expected]) => JSON.stringify(keyText(event)) !== JSON.stringify(expected))
    .map(([name, event, expected]) => `${name}: ${JSON.stringify(keyText(event))}, not ${JSON.stringify(expected)}`);
  assert.deepEqual(wrong, []);
});

test('the cases shared with the window give the same bytes here', () => {
  const { cases } = JSON.parse(readFileSync(process.env.VOLLEY_KEY_CASES, 'utf8'));
  // NumLock shows in the page's key itself (ArrowUp or 8), so it is not a modifier here.
  const wrong = cases
    .map(([name, , code, key, , mods, expected]) => [name, keyText(ev(key, code, mods)), expected])
    .filter(([, got, expected]) => JSON.stringify(got) !== JSON.stringify(expected))
    .map(([name, got, expected]) => `${name}: ${JSON.stringify(got)}, not ${JSON.stringify(expected)}`);
  assert.ok(cases.length > 0);
  assert.deepEqual(wrong, []);
});

test('Alt+Enter toggles fullscreen and nothing else does', () => {
  assert.equal(isFullscreenToggle(ev('Enter', 'Enter', 'A')), true);
  for (const e of [ev('Enter', 'Enter'), ev('Enter', 'Enter', 'CA'), ev('Enter', 'Enter', 'SA')]) {
    assert.equal(isFullscreenToggle(e), false);
  }
});

test('only reload, fullscreen and the tools stay with the browser', () => {
  for (const key of ['F5', 'F11', 'F12']) assert.equal(browserKeeps(ev(key, key)), true, key);
  for (const e of [ev(' ', 'Space'), ev('ArrowDown', 'ArrowDown'), ev('F5', 'F5', 'C'),
    ev('-', 'Minus', 'C'), ev('F1', 'F1')]) {
    assert.equal(browserKeeps(e), false, e.key);
  }
});
