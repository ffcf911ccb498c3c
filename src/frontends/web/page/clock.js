// The game's clock in the platform's time units: the page's monotonic clock, steered gently onto
// the speaker's count of rendered samples once sound runs, so that tone waits follow the sound.
export const TIME_PER_MS = 1193182;
export const TIME_PER_SECOND = TIME_PER_MS * 1000;
export const TIME_PER_PERIOD = 2048000; // a tone period, 1/32 clock tick

// Reports come in bursts of a few milliseconds' jitter: they are averaged over about twenty, and
// the clock is slewed toward the average by at most 1% of the time that passes, never stepped:
// the waiting rule keeps only a tone or two queued, and a step would leave a gap in the sound.
const SMOOTHING = 0.05;
const SLEW = 0.01;
// Farther off than this for this many reports in a row (about a tenth of a second), the speaker
// is placed anew on the clock instead: it stalled or resumed. A main thread that was busy only
// delivers a few stale reports at once.
const RESYNC_MS = 100;
const RESYNC_REPORTS = 20;

export class Clock {
  // `perfNow` is the page's millisecond clock; tests hand in their own.
  constructor(perfNow = () => performance.now()) {
    this.perfNow = perfNow;
    this.last = 0;
    this.slewedAt = perfNow();
    this.offset = -this.slewedAt * TIME_PER_MS; // the clock starts at 0
    this.target = null; // the offset that the speaker's reports ask for
    this.strayReports = 0;
  }

  now() {
    const p = this.perfNow();
    if (this.target !== null) {
      const room = (p - this.slewedAt) * TIME_PER_MS * SLEW;
      const d = this.target - this.offset;
      this.offset += d > room ? room : d < -room ? -room : d;
    }
    this.slewedAt = p;
    let t = p * TIME_PER_MS + this.offset;
    if (t < this.last) t = this.last; // never backwards
    this.last = t;
    return t;
  }

  // The speaker says the timeline stands at `t` now. False when that is too far from the clock
  // for steering: the speaker must then be placed anew.
  report(t) {
    const implied = t - this.perfNow() * TIME_PER_MS;
    if (this.target === null) this.target = this.offset;
    if (Math.abs(implied - this.target) > RESYNC_MS * TIME_PER_MS) {
      if (++this.strayReports < RESYNC_REPORTS) return true;
      this.strayReports = 0;
      return false;
    }
    this.strayReports = 0;
    this.target += (implied - this.target) * SMOOTHING;
    return true;
  }

  get source() {
    return this.target === null ? 'page' : 'speaker';
  }
}
