// Looks at what the speaker's worklet rendered: where the sound runs and rests, how long each run
// lasts, and how often the wave changes sign (twice a cycle), which gives its frequency.

// Runs of sound separated by at least `gapSamples` of silence, as [first, end) sample indices.
export function soundRuns(samples, gapSamples) {
  const runs = [];
  let start = -1, lastLoud = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]) > 1e-6) {
      if (start < 0) start = i;
      else if (i - lastLoud > gapSamples) {
        runs.push([start, lastLoud + 1]);
        start = i;
      }
      lastLoud = i;
    }
  }
  if (start >= 0) runs.push([start, lastLoud + 1]);
  return runs;
}

// Sign changes in [from, to), zeros skipped.
export function signChanges(samples, from, to) {
  let n = 0, sign = 0;
  for (let i = Math.max(0, from); i < Math.min(samples.length, to); i++) {
    const s = samples[i] > 0 ? 1 : samples[i] < 0 ? -1 : 0;
    if (s && sign && s !== sign) n++;
    if (s) sign = s;
  }
  return n;
}

// The frequency measured over [from, to) from its sign changes, each placed between its two
// samples and counted from the first to the last, so that a short window is not off by a whole
// half cycle.
export function measuredHz(samples, from, to, sampleRate) {
  let first = -1, last = -1, changes = 0, prev = 0, prevAt = -1;
  for (let i = Math.max(0, from); i < Math.min(samples.length, to); i++) {
    const s = samples[i];
    if (s === 0) continue;
    if (prevAt >= 0 && (s > 0) !== (prev > 0)) {
      const at = prevAt + (prev / (prev - s)) * (i - prevAt);
      if (first < 0) first = at;
      last = at;
      changes++;
    }
    prev = s;
    prevAt = i;
  }
  return changes < 2 ? 0 : ((changes - 1) / 2) * (sampleRate / (last - first));
}
