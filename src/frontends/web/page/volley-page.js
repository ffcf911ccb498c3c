// The page: checks what the browser can do, loads the game, wires canvas, keys and sound to it,
// offers a new game when one ends, records every game, and opens replays to watch them. Test
// hooks come from the address (see README).
import { Clock } from './clock.js';
import { Gamepads } from './gamepad.js';
import { ClipMaker } from './clip.js';
import { PageHost } from './host.js';
import { browserKeeps, isFullscreenToggle, keyText } from './keys.js';
import { PHASE_COMPUTER_SCORES, PHASE_PLAYER_SCORES, PHASE_RALLY, PHASE_SERVE } from './phases.js'; // made by the build
import { ReplayPlayer } from './player.js';
import { LINK_MAX_CHARS, LINK_PREFIX, decodeBase64url, linkFor, replayFileName, replayFromFragment, saveFile } from './replays.js';
import { Screen } from './screen.js';
import { NOTICE_MS, PageSettings, addressOverrides, pageStorage, settingsKey } from './settings.js';
import { Speaker } from './speaker.js';
import { TouchControls, touchFirst } from './touch.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const scripted = params.has('keys'); // test hook: redirected input from the address
const pausedSound = 'The browser has paused the sound; a key or click starts it again.';

const keyHints = {
  [PHASE_SERVE]: 'Serve: a sends the ball up, q down, space plays. Esc ends the game.',
  [PHASE_RALLY]: 'Rally: q moves your paddle up, a down. Esc ends the game.',
  [PHASE_PLAYER_SCORES]: 'Your point. Any key plays on; Ctrl+- ends the game.',
  [PHASE_COMPUTER_SCORES]: "The computer's point. Any key plays on; Ctrl+- ends the game.",
};
const touchHints = {
  [PHASE_SERVE]: 'Serve: Down sends the ball up, Up down, Serve plays. Quit ends the game.',
  [PHASE_RALLY]: 'Rally: Up and Down move your paddle. Quit ends the game.',
  [PHASE_PLAYER_SCORES]: 'Your point. Serve plays on; Quit ends the game.',
  [PHASE_COMPUTER_SCORES]: "The computer's point. Serve plays on; Quit ends the game.",
};
let touch = null;

const ui = {
  phase(name) {
    api.phase = name;
    const hints = touch && touch.shown ? touchHints : keyHints;
    if (hints[name]) $('status').textContent = hints[name];
  },
  console(text) {
    const out = $('console');
    out.hidden = false;
    out.textContent += text;
  },
  notice(text) {
    const n = $('notice');
    n.hidden = false;
    n.textContent = text;
    api.notices.push(text);
  },
  fatal(text) {
    const f = $('fatal');
    f.hidden = false;
    f.textContent = text;
    $('status').textContent = 'The game cannot run here.';
    api.status = 'failed';
    api.notices.push(text);
  },
};

// What tests (and the curious) can see of the game from outside.
const api = {
  status: 'loading',
  phase: '',
  exitStatus: null,
  runs: 0,
  notices: [],
  settingNotices: [], // each line the settings' keys showed over the picture
  keysDropped: 0, // keys that found the game's buffer of 15 full
  touchControls: false, // shown
  frames: () => (module ? module._page_frames() : 0),
  trace() {
    if (!module) return '';
    const size = module._malloc(4);
    const pointer = module._page_trace(size);
    const length = module.HEAP32[size >> 2];
    module._free(size);
    return pointer ? new TextDecoder().decode(module.HEAPU8.slice(pointer, pointer + length)) : '';
  },
  screen() {
    const pointer = module ? module._page_screen_indices() : 0;
    return pointer ? Array.from(module.HEAPU8.subarray(pointer, pointer + 640 * 350)) : null;
  },
  keyLatencies: () => (host ? host.latencies.slice() : []),
  mode: 'game', // or 'replay', while one is watched
  replayProblem: '', // the last line that refused a replay
  link: '', // the last link that Copy link made
  recording: () => (module ? recordingBytes() : null),
  player: null,
};
window.volley = api;

let module = null;
let host = null;
let pads = null;

// The game's recording as it stands, copied out of the module.
function recordingBytes() {
  const size = module._malloc(4);
  const pointer = module._page_recording(size);
  const length = module.HEAP32[size >> 2];
  module._free(size);
  return pointer ? module.HEAPU8.slice(pointer, pointer + length) : null;
}

// The reader's own bound on a replay file, checked before a file is read into memory.
const REPLAY_MAX_BYTES = 1 << 28;
const badKeys = 'The keys in the address must be base64url.';
const badTime = 'The time in the address must be HH:MM:SS or HH:MM:SS.hh.';

async function main() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    ui.fatal('This browser cannot run WebAssembly, which the game is made of. Try a current Firefox, Chrome, Edge or Safari, with WebAssembly enabled.');
    return;
  }
  const clock = new Clock();
  const speaker = new Speaker(clock, {
    record: params.has('record'),
    // A game waiting for a key, a replay paused or off 1x, or a page in the background (which
    // the browser gives no frames) asks for no tone.
    resting: () => document.hidden ||
      !!(host && (host.waiting === 'key' || (host.replay && !host.replay.sounding))),
    onState(state, detail) {
      api.audio = state;
      if (state === 'failed') ui.notice('The sound could not start (' + detail + '); the game plays on without it.');
      if (state === 'suspended') ui.notice(pausedSound);
      if (state === 'running' && $('notice').textContent === pausedSound) $('notice').hidden = true;
    },
  });
  api.speaker = speaker;
  // In the background the speaker rests once its tones are over, and sounds again when shown.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) speaker.rest();
    else if (!speaker.mayRest()) speaker.wake();
    if (!document.hidden && pads) pads.listen(); // back at the page, perhaps with a pad
  });
  const { overrides, problem } = addressOverrides(params);
  if (problem) ui.notice(problem[0].toUpperCase() + problem.slice(1) + '.');
  const settings = new PageSettings(pageStorage(), overrides, (line) => ui.notice(line));
  api.settings = settings;
  speaker.setGain(settings.gain());
  api.clock = clock;
  api.audio = speaker.state;
  if (!speaker.available) {
    ui.notice('This browser has no Web Audio worklets, so there is no sound; the game plays silently with the same timing.' +
      (window.isSecureContext ? '' : ' (Browsers give them only to pages from https or from this computer.)'));
  }
  const screen = new Screen($('screen'), $('game'));
  host = new PageHost({ clock, screen, speaker, ui });

  let createVolley;
  try {
    ({ default: createVolley } = await import('./volley.js'));
    module = await createVolley({
      volleyHost: host,
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
    });
  } catch (error) {
    ui.fatal('The game could not be loaded: ' + (error && error.message ? error.message : error) +
      '. Serve this folder over http (see README) rather than opening the file directly.');
    return;
  }
  host.module = module;

  const game = $('game');
  // A key text from the keyboard or a touch control, for the game's buffer while a game runs.
  const press = (text, at) => {
    if (api.status !== 'running' || scripted || api.mode !== 'game') return;
    if (!host.pushKey(text, at)) api.keysDropped++;
  };
  touch = new TouchControls($('touch'), {
    press,
    phase: () => api.phase,
    onShown(shown) {
      document.documentElement.classList.toggle('touch', shown);
      // Pinching would zoom the page away from the controls mid-rally; it comes back with them gone.
      $('viewport').content = 'width=device-width, initial-scale=1' + (shown ? ', maximum-scale=1, user-scalable=no' : '');
      api.touchControls = shown;
      if (api.phase) ui.phase(api.phase);
    },
  });
  if (touchFirst()) touch.show();
  // A touch shows the controls; a key of the game's puts them away again.
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') touch.show();
  }, true);
  const startSound = () => {
    // A key that gives the page no user activation (Shift, Ctrl) may not start the sound: the
    // browser would hold the start back for good.
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    if (speaker.state === 'waiting') speaker.start();
    else if (speaker.state === 'suspended' && speaker.context) speaker.context.resume();
  };
  // The gestures that allow sound: a mouse button's press, a finger's or pen's lift.
  window.addEventListener('pointerdown', (e) => e.pointerType === 'mouse' && startSound(), true);
  window.addEventListener('pointerup', (e) => e.pointerType !== 'mouse' && startSound(), true);
  window.addEventListener('keydown', (e) => {
    startSound();
    pads.keyboardPlays();
    const target = e.target;
    const inPlayer = api.mode === 'replay' && $('player').contains(target);
    if (target !== game && target !== document.body && target !== document.documentElement && !inPlayer) return;
    if (handleSettingsKey(e, settings, speaker)) return;
    if (isFullscreenToggle(e)) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (api.mode === 'replay') {
      player.key(e);
      return;
    }
    const text = keyText(e);
    if (!text) return;
    if (!browserKeeps(e)) e.preventDefault();
    touch.hide();
    press(text, e.timeStamp || performance.now());
  });
  // A pad's keys take the keyboard's way to the game.
  pads = new Gamepads({
    pushKey(text, pressedAt) {
      startSound();
      press(text, pressedAt);
    },
    framesRunning: () => host.waiting === 'frame',
  });
  host.beforeFrames = () => pads.look();
  game.addEventListener('pointerdown', () => game.focus());
  $('fullscreen').addEventListener('click', () => {
    toggleFullscreen();
    game.focus();
  });
  $('again').addEventListener('click', () => run());

  // ---- replays: every game recorded, saved or sent as a link; a replay opened and watched
  let gameBegan = new Date(); // names the saved file
  let watched = null; // { bytes, name } of the replay being watched
  const core = {
    open: () => module._page_player_open(params.has('trace') ? 1 : 0),
    length: () => module._page_player_length(),
    ended: () => module._page_player_ended() === 1,
    time: () => module._page_player_time(),
    seek: (t) => module._page_player_seek(t),
    advance: (t) => module._page_player_advance(t),
    frame: (direction) => module._page_player_frame(direction),
    frames: () => module._page_player_frames(),
    state: () => module.UTF8ToString(module._page_player_state()),
    keyframeBytes: () => module._page_player_keyframe_bytes(),
    sound: (on) => module._page_player_sound(on ? 1 : 0),
    close: () => module._page_player_close(),
  };
  const playerEls = {
    play: $('p-play'), back: $('p-back'), forward: $('p-forward'), previous: $('p-previous'), next: $('p-next'),
    slower: $('p-slower'), faster: $('p-faster'), speed: $('p-speed'), time: $('p-time'), leave: $('p-leave'),
    timeline: $('timeline'), markFrom: $('mark-from'), markTo: $('mark-to'), marks: $('marks'), clip: $('save-clip'),
    focus: () => game.focus(),
  };
  const player = new ReplayPlayer({
    core, clock, speaker, els: playerEls,
    present: () => host.present(),
    onLeave: () => leaveReplay(),
  });
  api.player = player;
  const clips = new ClipMaker({ player, canvas: $('screen'), speaker, status: $('clip-status'),
    onDone: (clip) => { api.clip = clip; } });
  $('save-clip').addEventListener('click', () => {
    startSound();
    clips.make(watched && watched.name.endsWith('.vrp') ? watched.name : 'volley-link');
  });
  const refuse = (line) => {
    const p = $('replay-problem');
    p.textContent = line;
    p.hidden = false;
    api.replayProblem = line;
  };
  const done = (line) => {
    const p = $('replay-done');
    p.textContent = line;
    p.hidden = false;
  };
  const replayButtons = () => {
    $('save-replay').disabled = $('copy-link').disabled = !(watched || api.runs > 0);
  };
  // The bytes of a replay, from a file or a link, through the game's own reader, and watched.
  function openReplay(bytes, name) {
    $('replay-problem').hidden = true;
    $('replay-done').hidden = true;
    $('link-box').hidden = true;
    api.replayProblem = '';
    if (bytes.length > REPLAY_MAX_BYTES) {
      refuse(name + ' is too large to be a replay'); // the reader's own words for it
      return false;
    }
    const at = module._malloc(Math.max(1, bytes.length));
    module.HEAPU8.set(bytes, at);
    const opened = module.ccall('page_open_replay', 'number', ['number', 'number', 'string'], [at, bytes.length, name]);
    module._free(at);
    if (opened !== 0) {
      refuse(module.UTF8ToString(module._page_message()));
      return false;
    }
    if (watched) {
      clips.cancel();
      player.stop();
    }
    host.reset(); // a game in play is left where it stands
    module._page_abandon();
    core.open();
    watched = { bytes, name };
    api.mode = 'replay';
    api.status = 'replay';
    document.documentElement.classList.add('replaying');
    host.replay = player;
    // The canvas as a game opens it: no game may have opened it yet, or one has put it away.
    if (!screen.shown) screen.open();
    screen.stale = true;
    $('ended').hidden = true;
    $('player').hidden = false;
    $('status').textContent = 'Watching ' + name + '.';
    replayButtons();
    game.focus();
    player.begin();
    return true;
  }
  function leaveReplay() {
    player.stop();
    clips.cancel();
    core.close();
    host.replay = null;
    watched = null;
    api.mode = 'game';
    api.status = 'ended';
    document.documentElement.classList.remove('replaying');
    if (location.hash.startsWith(LINK_PREFIX)) history.replaceState(null, '', location.pathname + location.search);
    $('player').hidden = true;
    $('status').textContent = '';
    $('ended-text').textContent = 'You left the replay.';
    $('ended').hidden = false;
    replayButtons();
    $('again').focus();
  }
  // A link's replay: false when the address carries none, or it was refused.
  function openLink() {
    const link = replayFromFragment(location.hash);
    if (!link) return false;
    if (link.problem) {
      refuse(link.problem);
      return false;
    }
    return openReplay(link.bytes, 'the link');
  }
  window.addEventListener('hashchange', () => openLink());
  $('open-replay').addEventListener('click', () => $('replay-file').click());
  const openFile = async (file) => {
    if (file.size > REPLAY_MAX_BYTES) {
      refuse(file.name + ' is too large to be a replay');
      return;
    }
    try {
      openReplay(new Uint8Array(await file.arrayBuffer()), file.name);
    } catch (error) {
      refuse('cannot read replay ' + file.name + ': ' + (error && error.message ? error.message : error));
    }
  };
  $('replay-file').addEventListener('change', (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = ''; // the same file may be chosen again
    if (file) openFile(file);
  });
  // A file dropped anywhere on the page.
  const dropping = (on) => document.documentElement.classList.toggle('dropping', on);
  window.addEventListener('dragover', (e) => {
    if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    dropping(true);
  });
  window.addEventListener('dragleave', () => dropping(false));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dropping(false);
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) openFile(file);
  });
  const shared = () => (watched
    ? { bytes: watched.bytes, name: watched.name.endsWith('.vrp') ? watched.name : replayFileName(new Date()) }
    : { bytes: recordingBytes(), name: replayFileName(gameBegan) });
  $('save-replay').addEventListener('click', () => {
    const { bytes, name } = shared();
    if (!bytes) return;
    saveFile(new Blob([bytes], { type: 'application/octet-stream' }), name);
    game.focus();
  });
  $('copy-link').addEventListener('click', async () => {
    const { bytes } = shared();
    if (!bytes) return;
    const link = linkFor(bytes, location.href);
    const length = link.length - link.indexOf(LINK_PREFIX) - LINK_PREFIX.length;
    game.focus();
    if (length > LINK_MAX_CHARS) {
      refuse(`This game is too long for a link (${length} characters; a link holds at most ${LINK_MAX_CHARS}): save it as a file instead.`);
      return;
    }
    api.link = link;
    $('link-box').hidden = true;
    try {
      await navigator.clipboard.writeText(link);
      done('The link to this game is copied: whoever opens it watches the game.');
    } catch (error) {
      // No clipboard for this page (plain http, or refused): the link in a box, selected.
      done('The browser would not copy the link (' + (error && error.message ? error.message : error) + ').');
      $('link-text').value = link;
      $('link-box').hidden = false;
      $('link-text').select();
    }
  });
  const relayout = () => {
    if (screen.context && screen.layout()) host.redraw();
  };
  // The box changes with the window, fullscreen, and the messages that come and go around it.
  new ResizeObserver(relayout).observe(game);
  window.addEventListener('resize', relayout); // the device pixel ratio, when zooming

  async function run() {
    gameBegan = new Date();
    $('ended').hidden = true;
    $('console').textContent = '';
    $('console').hidden = true;
    api.status = 'running';
    api.exitStatus = null;
    api.runs++;
    host.reset();
    pads.listen(); // a new game, perhaps on a pad
    game.focus();
    let script = 0;
    let size = -1;
    // The game takes the time as a C string: a NUL would end it early, and the rest go unread.
    const time = params.get('time') || '';
    if (time.includes('\0')) {
      ui.fatal(badTime);
      return;
    }
    if (scripted) {
      const bytes = decodeBase64url(params.get('keys'));
      if (!bytes) {
        ui.fatal(badKeys);
        return;
      }
      size = bytes.length;
      script = module._malloc(Math.max(1, size));
      module.HEAPU8.set(bytes, script);
    }
    const started = module.ccall('page_start', 'number', ['string', 'number', 'number', 'number'],
      [time, script, size, params.has('trace') ? 1 : 0]);
    if (script) module._free(script); // the game keeps its own copy
    if (started === -2) {
      ui.fatal(badTime);
      return;
    }
    replayButtons();
    const status = await host.play();
    api.status = 'ended';
    api.exitStatus = status;
    $('status').textContent = '';
    $('ended-text').textContent = status === 0
      ? 'The game has ended.'
      : 'The game stopped with a fault (exit status ' + status + ').';
    $('ended').hidden = false;
    $('again').focus();
  }
  if (!openLink()) run();
}

// The settings' keys, before any key text is made: the game never sees them.
let settingHide = 0;
function handleSettingsKey(e, settings, speaker) {
  const which = settingsKey(e);
  if (!which) return false;
  e.preventDefault();
  if (which === 'mute' && e.repeat) return true; // a held Alt+M toggles once
  const text = which === 'mute' ? settings.toggleMute() : settings.step(which === 'louder' ? 1 : -1);
  speaker.setGain(settings.gain());
  const shown = $('setting');
  shown.textContent = text;
  shown.hidden = false;
  api.settingNotices.push(text);
  clearTimeout(settingHide);
  settingHide = setTimeout(() => { shown.hidden = true; }, NOTICE_MS);
  return true;
}

function toggleFullscreen() {
  const game = $('game');
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (game.requestFullscreen) {
    game.requestFullscreen().catch((e) => ui.notice('Fullscreen was refused: ' + e.message));
  } else {
    ui.notice('This browser cannot show the game fullscreen.');
  }
}

window.addEventListener('error', (e) => ui.fatal('Something went wrong: ' + e.message));
window.addEventListener('unhandledrejection', (e) =>
  ui.fatal('Something went wrong: ' + (e.reason && e.reason.message ? e.reason.message : e.reason)));

main();
