// The key bytes of the scripted game that the page and volley-sim both play: one byte per read,
// as redirected input. Chosen (with volley-sim) so that every kind of tone and a whole point occur.
const dot = 46; // a key that no phase acts on

export const comparisonTime = '12:34:56.78';

export function comparisonKeys() {
  const bytes = [113, 32]; // serve downward, play
  // The rally: the computer returns the ball (400 Hz), it bounces off the lower wall (300 Hz),
  // ten presses of "a" put the paddle in its way and the return (270 Hz) sends it down with spin;
  // after two more bounces and a return by the computer the paddle is too low: the computer's
  // point, and its sweep, at frame 11961.
  const rally = new Array(11961).fill(dot);
  for (let i = 5000; i < 5010; i++) rally[i] = 97;
  bytes.push(...rally);
  // At the pause Escape plays on; at the serve 31 is ignored and "a" aims up; a short rally
  // from the computer's side, ended by Escape.
  bytes.push(27, 31, 97, 32, ...new Array(600).fill(dot), 27);
  return Uint8Array.from(bytes);
}

export function base64url(bytes) {
  return Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// A long game for the replay player: `points` rallies, each with a few paddle moves at moments
// that differ from point to point (so that the computer wins them at different times), the
// surplus dots playing on at the pause and waiting at the serve, then space; Escape at the end.
// 60 points make about 413 s of play, 90 about ten minutes.
export function longKeys(points) {
  const bytes = [113, 32];
  for (let p = 0; p < points; p++) {
    const rally = new Array(16000).fill(dot);
    for (let k = 0; k < 8; k++) rally[1000 + ((p * 7919 + k * 1543) % 14000)] = (p + k) % 3 ? 97 : 113;
    bytes.push(...rally, 32);
  }
  bytes.push(27);
  return Uint8Array.from(bytes);
}
