// A held control repeats as a held PC key does, at the keyboard's default typematic: the first
// press at once, the next half a second later, then 10.9 a second (the numbers the window uses,
// in typematic-rate.js). The repeats keep their own beat from the first one on; a look that comes
// late gives one press, not a burst of the ones it missed.
import { TYPEMATIC_DELAY_MS, TYPEMATIC_RATE_HZ } from './typematic-rate.js';

export class Typematic {
  constructor() {
    this.holding = false;
    this.firstRepeatUs = 0;
    this.repeats = 0; // repeats given since the first press
  }

  // `nowUs`: any clock in microseconds that never goes back. True when a press is due.
  pressDue(nowUs, held) {
    if (!held) {
      this.holding = false;
      return false;
    }
    if (!this.holding) {
      this.holding = true;
      this.firstRepeatUs = nowUs + TYPEMATIC_DELAY_MS * 1000;
      this.repeats = 0;
      return true;
    }
    if (nowUs < this.repeatAt(this.repeats)) return false;
    while (nowUs >= this.repeatAt(this.repeats + 1)) this.repeats++;
    this.repeats++;
    return true;
  }

  repeatAt(n) {
    return this.firstRepeatUs + Math.round((n * 1e6) / TYPEMATIC_RATE_HZ);
  }
}
