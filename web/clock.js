// The show's clock: the audio context's when there is sound, else the page's own; and the sound
// on its way to the worklet, each sample placed at the audio frame of its emulated time.

export const RATE = 44100;
// Where the first sound plays after the start, in seconds.
const START_DELAY = 0.1;
// Sound frames a message to the worklet holds at most.
const SEND = 8192;

export class Clock {
  constructor() {
    this.audio = null; // {ctx, node}
    this.anchor = null; // emulated seconds `emu` sound at audio frame `frame` (or wall ms `wall`)
    this.paused = false;
    this.pausedAt = 0;
    // The audio frames being heard and being rendered at page time askedAt.
    this.heardAt = 0;
    this.renderedAt = 0;
    this.askedAt = -Infinity;
    this.playing = false;
    this.counted = null;
    this.sending = new Float32Array(2 * SEND);
    this.sendFirst = 0; // the sound frame of sending[0]
    this.sendFrames = 0;
  }

  // Starts the audio context and its worklet; without them the page keeps its own time. Returns
  // '' or why there is no sound.
  async startAudio() {
    if (this.audio) {
      if (this.audio.ctx.state !== 'running') await this.audio.ctx.resume();
      return '';
    }
    try {
      // Larger blocks than the default: the sound is rendered ahead anyway, and the picture
      // follows what is heard, so only keys wait the little longer.
      const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'playback' });
      await ctx.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(ctx, 'kelvoran-sound', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(ctx.destination);
      node.port.onmessage = (e) => { if (e.data.type === 'count' && this.counted) this.counted(e.data); };
      await ctx.resume();
      this.audio = { ctx, node };
      return '';
    } catch (e) {
      this.audio = null;
      return e.message;
    }
  }

  reset() {
    this.anchor = null;
    this.sendFrames = 0;
  }

  // The output's last timestamp carried on by the page's clock (the context's own time moves in
  // blocks of the output's buffer), never past what is rendered. The context is asked at most
  // every 10 ms (asking costs more than the rest of the pacing); in between, both move on with
  // the page's clock while the context runs.
  askClock() {
    const now = performance.now();
    if (now - this.askedAt < 10) return now;
    const ctx = this.audio.ctx;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    this.playing = ctx.state === 'running';
    this.renderedAt = ctx.currentTime * RATE;
    this.heardAt = this.playing && ts && ts.performanceTime > 0
      ? Math.min((ts.contextTime + (now - ts.performanceTime) / 1000) * RATE, this.renderedAt)
      : this.renderedAt - ((ctx.baseLatency || 0) + (ctx.outputLatency || 0)) * RATE;
    this.askedAt = now;
    return now;
  }

  sinceAsked(now) { return this.playing ? (now - this.askedAt) / 1000 * RATE : 0; }

  // The emulated time being heard (and so shown) now.
  position() {
    if (!this.anchor) return -Infinity;
    if (this.audio) {
      const now = this.askClock();
      return this.anchor.emu + (this.heardAt + this.sinceAsked(now) - this.anchor.frame) / RATE;
    }
    const wall = this.paused ? this.pausedAt : performance.now();
    return this.anchor.emu + (wall - this.anchor.wall) / 1000;
  }

  // The emulated time whose sound is being rendered now: sound must reach the worklet before it.
  rendering() {
    if (!this.anchor || !this.audio) return this.position();
    const now = this.askClock();
    return this.anchor.emu + (this.renderedAt + this.sinceAsked(now) - this.anchor.frame) / RATE;
  }

  // Emulated time `emu` plays a little after now.
  setAnchor(emu) {
    if (this.audio) {
      this.anchor = { emu, frame: Math.round(this.audio.ctx.currentTime * RATE + START_DELAY * RATE) };
      this.audio.node.port.postMessage({ type: 'anchor', frame: this.anchor.frame, sample: Math.floor(emu * RATE) });
    } else {
      this.anchor = { emu, wall: performance.now() + START_DELAY * 1000 };
    }
  }

  togglePause() {
    this.paused = !this.paused;
    if (this.audio) {
      if (this.paused) this.audio.ctx.suspend();
      else this.audio.ctx.resume();
    } else if (this.paused) {
      this.pausedAt = performance.now();
    } else if (this.anchor) {
      this.anchor.wall += performance.now() - this.pausedAt;
    }
    return this.paused;
  }

  // Sound from the chip (16-bit interleaved stereo from sound frame `first`), gathered while the
  // PC runs and sent once it waits.
  gather(samples, first) {
    if (!this.audio || !this.anchor) return;
    const frames = samples.length >> 1;
    if (this.sendFrames && (first !== this.sendFirst + this.sendFrames || this.sendFrames + frames > SEND)) this.send();
    if (!this.sendFrames) this.sendFirst = first;
    let at = 2 * this.sendFrames;
    const sending = this.sending;
    for (let i = 0; i < samples.length && at < sending.length; ++i) sending[at++] = samples[i] / 32768;
    this.sendFrames = at >> 1;
  }

  // True when a good part of a message is gathered.
  fillingUp() { return this.sendFrames >= SEND / 4; }

  send() {
    if (this.sendFrames && this.audio) {
      const data = this.sending.slice(0, 2 * this.sendFrames);
      this.audio.node.port.postMessage({ type: 'samples', first: this.sendFirst, data }, [data.buffer]);
    }
    this.sendFrames = 0;
  }

  // The worklet's count of the sound frames it got and of those too late to play.
  soundCount() {
    if (!this.audio) return Promise.resolve(null);
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), 1000);
      this.counted = (c) => {
        clearTimeout(timer);
        this.counted = null;
        resolve({ received: c.received, late: c.late });
      };
      this.audio.node.port.postMessage({ type: 'count' });
    });
  }

  soundState() { return this.audio ? this.audio.ctx.state : 'none'; }
}
