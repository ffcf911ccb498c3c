// The speaker's processor: it holds the tones on the game's timeline and renders them in samples,
// each sample the square wave's average over its interval, and reports how far it has rendered.
import { LOUDNESS as AMPLITUDE } from './loudness.js'; // made by the build

const REPORT_EVERY = 16; // render quanta between reports, about 45 ms: enough to follow the drift

// The integral of the unit square wave (+1 in the first half cycle) over [0, phase] cycles.
function triangle(phase) {
  const x = phase - Math.floor(phase);
  return x < 0.5 ? x : 1 - x;
}

class VolleySpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.tones = []; // { hz, start, end, phase0 } in seconds of the timeline, in order
    this.lastEnd = -1;
    this.lastEndPhase = 0;
    this.origin = null; // timeline seconds at sample frame 0
    this.origins = []; // [frame, origin] from that frame on, for the recording
    this.quanta = 0;
    this.recording = null;
    this.recordFirst = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(m) {
    if (m.type === 'origin') {
      // A new origin comes with the tones still to sound, sent again after it.
      this.origin = m.seconds;
      this.tones = [];
      this.lastEnd = -1;
      this.origins.push([currentFrame, m.seconds]);
    } else if (m.type === 'tone') {
      this.add(m.hz, m.start, m.end);
    } else if (m.type === 'cut') {
      this.cut(m.at);
    } else if (m.type === 'record') {
      this.recording = [];
    } else if (m.type === 'dump') {
      // Each quantum at its own frame: quanta that the browser never asked for stay silent.
      const chunks = this.recording || [];
      const last = chunks.length ? chunks[chunks.length - 1] : null;
      const length = last ? last.frame + last.samples.length - this.recordFirst : 0;
      const samples = new Float32Array(length);
      const skipped = [];
      let expected = this.recordFirst;
      for (const c of chunks) {
        if (c.frame !== expected) skipped.push([expected, c.frame]);
        samples.set(c.samples, c.frame - this.recordFirst);
        expected = c.frame + c.samples.length;
      }
      const origins = this.origins;
      this.port.postMessage({ type: 'recording', first: this.recordFirst, samples, skipped, origins }, [
        samples.buffer,
      ]);
      this.recording = [];
    }
  }

  add(hz, start, end) {
    // Joined to the tone before: the wave goes on from its phase, so the join does not click.
    const joined = this.lastEnd >= 0 && Math.abs(start - this.lastEnd) < 1e-9;
    const phase0 = joined ? this.lastEndPhase : 0;
    this.tones.push({ hz, start, end, phase0 });
    this.lastEnd = end;
    this.lastEndPhase = phase0 + hz * (end - start);
  }

  cut(at) {
    while (this.tones.length && this.tones[this.tones.length - 1].start >= at) this.tones.pop();
    const last = this.tones[this.tones.length - 1];
    if (last && last.end > at) last.end = at;
    this.lastEnd = -1;
  }

  render(first, out) {
    const dt = 1 / sampleRate;
    const t0 = this.origin + first * dt;
    while (this.tones.length && this.tones[0].end <= t0) this.tones.shift();
    if (!this.tones.length || this.tones[0].start >= t0 + out.length * dt) {
      out.fill(0); // silence between tones, most of a rally: the same zeros, sooner
      return;
    }
    for (let i = 0; i < out.length; i++) {
      const a = t0 + i * dt;
      const b = a + dt;
      let sum = 0;
      for (const s of this.tones) {
        if (s.start >= b) break;
        if (s.hz <= 0) continue; // a silent pause
        const lo = s.start > a ? s.start : a;
        const hi = s.end < b ? s.end : b;
        if (hi > lo) {
          const pa = s.phase0 + s.hz * (lo - s.start);
          const pb = s.phase0 + s.hz * (hi - s.start);
          sum += (triangle(pb) - triangle(pa)) / s.hz;
        }
      }
      out[i] = (AMPLITUDE * sum) / dt;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.origin === null) out.fill(0);
    else this.render(currentFrame, out);
    for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(out);
    if (this.recording) {
      if (!this.recording.length) this.recordFirst = currentFrame;
      this.recording.push({ frame: currentFrame, samples: out.slice() });
    }
    if (++this.quanta % REPORT_EVERY === 0) {
      this.port.postMessage({ type: 'position', frame: currentFrame + out.length });
    }
    return true;
  }
}

registerProcessor('volley-speaker', VolleySpeaker);
