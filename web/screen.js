// The picture. The canvas holds the frame at its own size; the browser enlarges it to the 4:3
// picture without blending (image-rendering: pixelated), so pixels stay crisp at any size and no
// enlarged copy is drawn, copied or composited. Frames wait in a queue and are drawn at the
// animation frame that sees their time.

// The 4:3 picture's place in an out_w x out_h screen, as the window fits it.
const pictureRect = (ow, oh) => {
  let w = ow;
  let h = Math.floor(ow * 3 / 4);
  if (h > oh) {
    h = oh;
    w = Math.floor(oh * 4 / 3);
  }
  return { x: Math.floor((ow - w) / 2), y: Math.floor((oh - h) / 2), w, h };
};

// Frames kept at most while they wait for their time.
const QUEUE = 240;

export class Screen {
  // position(): the emulated time being heard now.
  constructor(canvas, stage, position) {
    this.canvas = canvas;
    this.stage = stage;
    this.position = position;
    this.shown = null; // {image, data, width, height, seconds, hash}
    this.queue = []; // frames still to show, in time order
    // Pictures are reused: a new one for each of 70 frames a second keeps the collector busy.
    this.pool = [];
    this.realtime = true;
    this.active = false;
    this.presentPending = false;
    this.placed = '';
    // The stage's size is kept from the resize observer: reading it while drawing would make the
    // browser lay the page out again for every frame.
    this.stageWidth = 1;
    this.stageHeight = 1;
    // Drawn through an offscreen canvas where there is one: its pictures go to the compositor
    // directly, without a paint of the page for each.
    this.surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
    this.context = null;
    this.present = this.present.bind(this);
    new ResizeObserver(() => {
      this.stageWidth = stage.clientWidth;
      this.stageHeight = stage.clientHeight;
      if (this.shown) this.fit(this.shown.width, this.shown.height);
    }).observe(stage);
  }

  // Places the canvas in the stage and sizes it for a frame of width x height.
  fit(width, height) {
    const dpr = window.devicePixelRatio || 1;
    const r = pictureRect(Math.max(1, Math.round(this.stageWidth * dpr)), Math.max(1, Math.round(this.stageHeight * dpr)));
    const place = `${r.x},${r.y},${r.w},${r.h},${dpr}`;
    if (place !== this.placed) {
      this.placed = place;
      Object.assign(this.canvas.style, { left: `${r.x / dpr}px`, top: `${r.y / dpr}px`,
                                         width: `${r.w / dpr}px`, height: `${r.h / dpr}px` });
    }
    if (this.surface.width !== width || this.surface.height !== height) {
      this.surface.width = width;
      this.surface.height = height;
    }
  }

  draw(frame) {
    const old = this.shown;
    this.shown = frame;
    if (old !== frame) this.release(old);
    this.fit(frame.width, frame.height);
    if (!this.context) this.context = this.surface.getContext('2d', { alpha: false });
    this.context.putImageData(frame.image, 0, 0);
  }

  picture(width, height) {
    const i = this.pool.findIndex((p) => p.width === width && p.height === height);
    return i >= 0 ? this.pool.splice(i, 1)[0] : new ImageData(width, height);
  }

  release(frame) {
    if (frame && frame !== this.shown && this.pool.length < 16) this.pool.push(frame.image);
  }

  dropQueue() {
    this.queue.forEach((f) => this.release(f));
    this.queue.length = 0;
  }

  // A run starts: realtime frames wait for their time, others are drawn as they come.
  begin(realtime) {
    this.realtime = realtime;
    this.active = true;
    this.queue.length = 0;
  }

  // The run has ended: the frames still waiting are shown at their time, or with `now` the
  // newest of them at once.
  end(now) {
    this.active = false;
    if (now && this.queue.length) {
      this.draw(this.queue.pop());
      this.dropQueue();
    }
    this.present();
    if (this.shown) this.draw(this.shown);
  }

  // A frame from the run (RGBA bytes, copied).
  add(data, width, height, seconds, hash, mode) {
    if (!this.realtime) this.dropQueue();
    const image = this.picture(width, height);
    image.data.set(data);
    this.queue.push({ image, data: image.data, width, height, seconds, hash, mode });
    if (this.queue.length > QUEUE) this.release(this.queue.shift());
    if (this.realtime) this.schedule();
  }

  // Until the first waiting frame is near, a timer waits instead of animation frames, so that the
  // page asks for none it has nothing for.
  schedule() {
    if (this.presentPending || !this.queue.length) return;
    this.presentPending = true;
    const ahead = this.realtime ? this.queue[0].seconds - this.position() : 0;
    if (ahead <= 0.02) {
      requestAnimationFrame(this.present);
    } else {
      setTimeout(() => {
        this.presentPending = false;
        this.schedule();
      }, Math.min(100, (ahead - 0.015) * 1000));
    }
  }

  // Shows the newest frame whose time has come.
  present() {
    this.presentPending = false;
    const queue = this.queue;
    if (queue.length) {
      if (!this.realtime) {
        this.draw(queue.pop());
        this.dropQueue();
      } else {
        const pos = this.position();
        let take = -1;
        for (let i = 0; i < queue.length && queue[i].seconds <= pos; ++i) take = i;
        if (take >= 0) {
          const skipped = queue.splice(0, take + 1);
          const frame = skipped.pop();
          skipped.forEach((f) => this.release(f));
          const shown = this.shown;
          // The same picture as on screen needs no drawing.
          if (shown && frame.hash === shown.hash && frame.width === shown.width && frame.height === shown.height) {
            this.release(frame);
          } else {
            this.draw(frame);
          }
        }
      }
    }
    if (this.active || this.queue.length) this.schedule();
  }
}
