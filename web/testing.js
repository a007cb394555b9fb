// What tests and measurements ask of the page (?report, or ?report=URL for a receiver elsewhere
// than beside the page), loaded only then: the outcome posted as JSON to `report`, and the start
// and end of an unpaced run posted to `mark` beside it.

const to = (name) => {
  const given = new URLSearchParams(location.search).get('report');
  return new URL(name, new URL(given || 'report', location.href)).href;
};
// Plain text, so that a receiver on another origin gets it without asking the browser first.
const post = (name, body) => fetch(to(name), { method: 'POST', mode: 'no-cors', body }).catch(() => {});

// Marks the start or end of an unpaced run for a measurement of its CPU time; the pause after
// it leaves the measurer time to look while the page is idle.
export const mark = async (what) => {
  await post('mark', what);
  await new Promise((resolve) => setTimeout(resolve, 150));
};

export const report = (outcome) => post('report', JSON.stringify(outcome));

// Every sound frame the page sends to the worklet, kept for the report (at most `seconds`).
export class SoundTap {
  constructor(seconds, rate) {
    this.samples = new Int16Array(2 * Math.round(seconds * rate));
    this.first = null;
    this.frames = 0;
  }

  add(samples, first) {
    if (this.first === null) this.first = first;
    const at = 2 * (first - this.first);
    if (at < 0 || at >= this.samples.length) return;
    const n = Math.min(samples.length, this.samples.length - at);
    this.samples.set(samples.subarray(0, n), at);
    this.frames = Math.max(this.frames, (at + n) >> 1);
  }

  // {first, frames, data: base64 of the 16-bit little-endian samples}
  toJSON() {
    const bytes = new Uint8Array(this.samples.buffer, 0, this.frames * 4);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { first: this.first, frames: this.frames, data: btoa(text) };
  }
}
