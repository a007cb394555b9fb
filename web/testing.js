// What tests and measurements ask of the page (?report), loaded only then: the outcome posted as
// JSON to `report` beside the page, and the start and end of an unpaced run posted to `mark`.

// Marks the start or end of an unpaced run for a measurement of its CPU time; the pause after
// it leaves the measurer time to look while the page is idle.
export const mark = async (what) => {
  await fetch('mark', { method: 'POST', body: what }).catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 150));
};

export const report = (outcome) =>
  fetch('report', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(outcome) })
    .catch(() => {});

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
