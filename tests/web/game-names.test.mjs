// The page's copies of the game's phase names and keys (made by the build from src/game) against
// the game's own, as the native build compiles them; and the touch controls pressing those keys.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const dump = process.env.VOLLEY_GAME_NAMES_DUMP;
const dir = process.env.VOLLEY_GAME_NAMES_DIR;
if (!dump || !dir) {
  console.error('game-names.test.mjs: VOLLEY_GAME_NAMES_DUMP or _DIR is not set (run it through ctest)');
  process.exit(2);
}
const game = JSON.parse(execFileSync(dump, { encoding: 'utf8' }));
const load = (name) => import(pathToFileURL(`${dir}/${name}`).href);
const phases = await load('phases.js');
const keys = await load('game-keys.js');
const touch = await load('touch.js');

test('the page names the phases as the game does, by number and one by one', () => {
  assert.ok(game.phases.length > 0);
  assert.deepEqual(phases.PHASES, game.phases);
  const named = Object.keys(phases).filter((k) => k.startsWith('PHASE_'));
  assert.deepEqual(named.sort(), game.phases.map((p) => `PHASE_${p.toUpperCase()}`).sort());
  for (const p of game.phases) assert.equal(phases[`PHASE_${p.toUpperCase()}`], p);
});

test("the page's keys are the game's, and only those", () => {
  const exported = Object.fromEntries(Object.entries(keys).map(([k, v]) => [k.replace(/^KEY_/, '').toLowerCase(), v]));
  assert.deepEqual(exported, game.keys);
});

test('the touch controls press the game keys, and Quit the pause quit key only at a point', () => {
  for (const p of game.phases) {
    assert.deepEqual(touch.controlText('up', p), [game.keys.up]);
    assert.deepEqual(touch.controlText('down', p), [game.keys.down]);
    assert.deepEqual(touch.controlText('serve', p), [game.keys.serve]);
    const atPoint = p === 'player_scores' || p === 'computer_scores';
    assert.deepEqual(touch.controlText('quit', p), [atPoint ? game.keys.quit_at_pause : game.keys.escape], p);
  }
});
