// The page's speaker: starts the worklet on the first gesture, hands it the game's tones, and
// steers the game's clock by the worklet's reports of how far it has rendered.
import { TIME_PER_MS, TIME_PER_PERIOD, TIME_PER_SECOND } from './clock.js';

// How far the game's clock runs ahead of what the worklet has rendered, so that a tone queued
// now reaches the worklet before its first sample is due.
const LEAD_MS = 30;

export class Speaker {
  constructor(clock, { record = false, onState = () => {}, resting = () => false } = {}) {
    this.clock = clock;
    this.record = record;
    this.onState = onState;
    this.available = typeof AudioContext === 'function' && typeof AudioWorkletNode === 'function';
    this.state = this.available ? 'waiting' : 'unavailable';
    this.context = null;
    this.node = null;
    this.synced = false;
    this.pending = []; // tones not yet over, for a worklet that starts or resyncs later
    this.log = record ? [] : null; // every tone, for tests
    this.origin = 0; // timeline time at the worklet's frame 0
    this.syncs = 0; // times the timeline was placed on the worklet's samples
    this.mayRest = resting; // true while the game waits for a key and so can ask for no tone
    this.resting = false; // suspended by us, to spend nothing while the game waits
    this.restTimer = 0;
    this.gain = 1; // the player's volume, 0..1
    this.volume = null; // its GainNode once the sound has started
  }

  // The player's volume, 0 (silent) to 1 (the speaker's loudness), at once or at the start.
  setGain(gain) {
    this.gain = gain;
    if (this.volume) this.volume.gain.setTargetAtTime(gain, this.context.currentTime, 0.005);
  }

  // Browsers allow sound only after a gesture: the first key or click calls this.
  async start() {
    if (this.state !== 'waiting') return;
    this.setState('starting');
    try {
      this.context = new AudioContext({ latencyHint: 'interactive' });
      const resumed = this.context.resume(); // within the gesture
      await this.context.audioWorklet.addModule(new URL('speaker-worklet.js', import.meta.url));
      this.node = new AudioWorkletNode(this.context, 'volley-speaker', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
      });
      this.node.port.onmessage = (e) => this.receive(e.data);
      if (this.record) this.node.port.postMessage({ type: 'record' });
      this.volume = new GainNode(this.context, { gain: this.gain });
      this.node.connect(this.volume).connect(this.context.destination);
      await resumed;
      this.setState(this.context.state === 'running' ? 'running' : 'suspended');
      this.context.onstatechange = () => {
        if (!this.resting) this.setState(this.context.state === 'running' ? 'running' : 'suspended');
      };
      if (this.mayRest()) this.rest();
    } catch (error) {
      this.setState('failed', String(error && error.message ? error.message : error));
    }
  }

  setState(state, detail = '') {
    this.state = state;
    this.onState(state, detail);
  }

  receive(m) {
    if (m.type === 'position') {
      const rendered = (m.frame / this.context.sampleRate) * TIME_PER_SECOND;
      if (!this.synced || !this.clock.report(this.origin + rendered + this.leadTime())) this.sync(rendered);
    } else if (m.type === 'recording' && this.onRecording) {
      this.onRecording(m);
      this.onRecording = null;
    }
  }

  leadTime() {
    return (LEAD_MS + (this.context.baseLatency || 0) * 1000) * TIME_PER_MS;
  }

  // Places the worklet's samples on the game's timeline where the clock stands now, and gives it
  // the tones that are still to sound.
  sync(rendered) {
    const now = this.clock.now();
    this.origin = now - rendered - this.leadTime();
    this.node.port.postMessage({ type: 'origin', seconds: this.origin / TIME_PER_SECOND });
    this.pending = this.pending.filter((t) => t.end > now);
    for (const t of this.pending) this.post(t);
    this.synced = true;
    this.syncs++;
  }

  post(t) {
    this.node.port.postMessage({
      type: 'tone',
      hz: t.hz,
      start: t.start / TIME_PER_SECOND,
      end: t.end / TIME_PER_SECOND,
    });
  }

  // `start` in the timeline's units, exact; the length in tone periods.
  tone(hz, start, periods) {
    const t = { hz, start, end: start + periods * TIME_PER_PERIOD };
    if (this.log) this.log.push({ hz, start, periods, asked: this.clock.now() });
    // Only the last few can still be sounding: the game queues at most two ahead.
    if (this.pending.length > 8) this.pending.splice(0, this.pending.length - 8);
    this.pending.push(t);
    if (this.synced) this.post(t);
  }

  cut(at) {
    this.pending = this.pending.filter((t) => t.start < at);
    for (const t of this.pending) if (t.end > at) t.end = at;
    if (this.log) this.log.push({ cut: at });
    if (this.synced) this.node.port.postMessage({ type: 'cut', at: at / TIME_PER_SECOND });
  }

  // The game waits for a key: once the last tone is over, the sound stops costing anything.
  rest() {
    if (this.state !== 'running') return;
    const now = this.clock.now();
    const end = this.pending.reduce((e, t) => Math.max(e, t.end), now);
    clearTimeout(this.restTimer);
    this.restTimer = setTimeout(() => {
      if (!this.mayRest()) return;
      this.resting = true;
      this.context.suspend();
    }, (end - now) / TIME_PER_MS + 200);
  }

  // A key came: sound again, placed anew on the clock, which went on while the worklet stood.
  wake() {
    clearTimeout(this.restTimer);
    if (!this.resting) return;
    this.resting = false;
    this.synced = false;
    this.context.resume();
  }

  // The worklet's output since recording began (tests only), with the sample frame it began at.
  recording() {
    if (!this.node || !this.record) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.onRecording = resolve;
      this.node.port.postMessage({ type: 'dump' });
    });
  }
}
