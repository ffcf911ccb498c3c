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
