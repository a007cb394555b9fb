// The show's sound: stereo samples from the sound chip, each placed at the audio frame the page
// assigns to it, so that the audio clock is the show's clock. Samples that arrive too late for
// their frame are dropped; frames with no sample play silence.
const RING = 1 << 17; // about three seconds at 44.1 kHz

class KelvoranSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.left = new Float32Array(RING);
    this.right = new Float32Array(RING);
    // Sound frame `sample` plays at audio frame `frame` + (index - sample).
    this.anchorFrame = 0;
    this.anchorSample = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'anchor') {
        this.anchorFrame = m.frame;
        this.anchorSample = m.sample;
      } else if (m.type === 'samples') {
        this.place(m.first, m.data);
      }
    };
  }

  place(first, data) {
    const frames = data.length >> 1;
    let at = this.anchorFrame + (first - this.anchorSample);
    for (let i = 0; i < frames; ++i, ++at) {
      // Only frames still to come and within the ring.
      if (at < currentFrame || at >= currentFrame + RING) continue;
      const slot = at & (RING - 1);
      this.left[slot] = data[2 * i] / 32768;
      this.right[slot] = data[2 * i + 1] / 32768;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const l = out[0];
    const r = out[1] || out[0];
    for (let i = 0; i < l.length; ++i) {
      const slot = (currentFrame + i) & (RING - 1);
      l[i] = this.left[slot];
      r[i] = this.right[slot];
      // Played once: a frame the chip has not filled by its next turn stays silent.
      this.left[slot] = 0;
      this.right[slot] = 0;
    }
    return true;
  }
}

registerProcessor('kelvoran-sound', KelvoranSound);
