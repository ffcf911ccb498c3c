// A gamepad in the Gamepad API's shape, put in the page before it loads (page.addInitScript):
// navigator.getGamepads gives it while it is connected; window.pad drives it.
export function scriptedPad({ connected = true } = {}) {
  const pad = {
    id: 'Scripted pad (STANDARD GAMEPAD)',
    index: 0,
    connected,
    mapping: 'standard',
    timestamp: performance.now(),
    axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
  };
  window.padLooks = 0; // how often the page asked for the pads
  navigator.getGamepads = () => {
    window.padLooks++;
    return [pad.connected ? pad : null, null, null, null];
  };
  // As a browser does, a pad connected before the page loaded is announced at its first press.
  let announced = false;
  const announce = (on) => {
    announced = on;
    const e = new Event(on ? 'gamepadconnected' : 'gamepaddisconnected');
    e.gamepad = pad;
    dispatchEvent(e);
  };
  const changed = () => {
    pad.timestamp = performance.now();
    if (pad.connected && !announced) announce(true);
  };
  const names = { a: 0, back: 8, start: 9, up: 12, down: 13 };
  window.pad = {
    button(name, down) {
      const b = pad.buttons[names[name]];
      b.pressed = down;
      b.value = down ? 1 : 0;
      changed();
      return pad.timestamp;
    },
    stick(y) {
      pad.axes[1] = y;
      changed();
    },
    connect(on) {
      pad.connected = on;
      pad.timestamp = performance.now();
      announce(on);
    },
  };
}
