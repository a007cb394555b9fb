// The show's sound: stereo samples from the sound chip (interleaved floats), each placed at the
// audio frame the page assigns to it, so that the audio clock is the show's clock. Samples that
// arrive too late for their frame are dropped; frames with no sample play silence.
const RING = 1 << 17; // about three seconds at 44.1 kHz

class KelvoranSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.left = new Float32Array(RING);
    this.right = new Float32Array(RING);
    // Sound frame `sample` plays at audio frame `frame` + (index - sample).
    this.anchorFrame = 0;
    this.anchorSample = 0;
    // Sound frames received, and those of them that came too late to be played.
    this.received = 0;
    this.late = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'anchor') {
        this.anchorFrame = m.frame;
        this.anchorSample = m.sample;
      } else if (m.type === 'samples') {
        this.place(m.first, m.data);
      } else if (m.type === 'count') {
        this.port.postMessage({ type: 'count', received: this.received, late: this.late });
      }
    };
  }

  place(first, data) {
    const frames = data.length >> 1;
    const at = this.anchorFrame + (first - this.anchorSample);
    // Only frames still to come and within the ring.
    const from = Math.max(0, currentFrame - at);
    const to = Math.min(frames, currentFrame + RING - at);
    this.received += frames;
    this.late += Math.min(from, frames);
    const left = this.left;
    const right = this.right;
    for (let i = from; i < to; ++i) {
      const slot = (at + i) & (RING - 1);
      left[slot] = data[2 * i];
      right[slot] = data[2 * i + 1];
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const slot = currentFrame & (RING - 1);
    // Played once: a frame the chip has not filled by its next turn stays silent.
    const take = (ring, dst) => {
      const first = Math.min(n, RING - slot);
      dst.set(ring.subarray(slot, slot + first));
      ring.fill(0, slot, slot + first);
      if (first < n) {
        dst.set(ring.subarray(0, n - first), first);
        ring.fill(0, 0, n - first);
      }
    };
    take(this.left, out[0]);
    if (out[1]) take(this.right, out[1]);
    return true;
  }
}

registerProcessor('kelvoran-sound', KelvoranSound);
