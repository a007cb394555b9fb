// The page: loads the module and the data file, checks the file, and plays the show on a canvas
// with its sound, paced by the audio clock.
//
// Query options: scene=N (start at scene N, as --from-scene N), keys=LIST (a key script, as
// --keys), until=SECONDS (run unpaced to that emulated time and show the frame on screen then;
// with hash its frame hash is written into the page), data=URL (the data file, default
// kelvoran.dat beside the page). For tests and measurements: log (collect the frame and scene
// logs), shot (a screenshot of the last frame), report (post the outcome as JSON to report beside
// the page), play (start without the click; sound only where the browser allows it), max=SECONDS
// (end the run at that emulated time, as --max-seconds).
'use strict';

(() => {
  const RATE = 44100;
  // How far the emulated PC runs ahead of what is heard, in seconds: the sound it renders meanwhile
  // is what the worklet holds.
  const LEAD = 0.12;
  // Where the first sound plays after the start, in seconds.
  const START_DELAY = 0.1;

  const query = new URLSearchParams(location.search);
  const until = query.has('until') ? Number(query.get('until')) : null;
  const options = {
    scene: query.get('scene'),
    keys: query.get('keys'),
    until: until !== null && Number.isFinite(until) && until >= 0 ? until : null,
    hash: query.has('hash'),
    log: query.has('log'),
    shot: query.has('shot'),
    report: query.has('report'),
    play: query.has('play'),
    max: query.get('max'),
    data: query.get('data') || 'kelvoran.dat',
  };

  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const stage = $('stage');
  const startButton = $('start');
  const pauseButton = $('pause');
  const shotButton = $('screenshot');

  const status = (text) => { $('status').textContent = text; };
  const showMessage = (text) => {
    const m = $('message');
    m.textContent = text;
    m.hidden = !text;
    if (text) startButton.hidden = true;
  };

  // ---- Reporting (tests) ----
  const report = (outcome) => {
    if (!options.report) return Promise.resolve();
    return fetch('report', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(outcome) })
      .catch(() => {});
  };

  // ---- The picture ----
  // The frame is enlarged by whole pixels on the canvas (no blending), and the browser fits the
  // canvas to the 4:3 picture smoothly: pixels stay crisp at any size, as in the window.
  const source = document.createElement('canvas'); // the frame at its own size
  let shown = null; // {data, width, height, seconds, hash}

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

  // Places the canvas and sizes it for a frame of width x height; true when it changed.
  const fitScreen = (width, height) => {
    const dpr = window.devicePixelRatio || 1;
    const r = pictureRect(Math.max(1, Math.round(stage.clientWidth * dpr)),
                          Math.max(1, Math.round(stage.clientHeight * dpr)));
    Object.assign(screen.style, { left: `${r.x / dpr}px`, top: `${r.y / dpr}px`,
                                  width: `${r.w / dpr}px`, height: `${r.h / dpr}px` });
    const sx = Math.min(8, Math.max(1, Math.ceil(r.w / width)));
    const sy = Math.min(8, Math.max(1, Math.ceil(r.h / height)));
    if (screen.width === width * sx && screen.height === height * sy) return false;
    screen.width = width * sx;
    screen.height = height * sy;
    return true;
  };

  const draw = (frame) => {
    if (shown && shown !== frame) {
      const old = shown;
      shown = frame;
      release(old);
    }
    shown = frame;
    fitScreen(frame.width, frame.height);
    if (source.width !== frame.width || source.height !== frame.height) {
      source.width = frame.width;
      source.height = frame.height;
    }
    source.getContext('2d').putImageData(new ImageData(frame.data, frame.width, frame.height), 0, 0);
    const c = screen.getContext('2d', { alpha: false });
    c.imageSmoothingEnabled = false;
    c.drawImage(source, 0, 0, screen.width, screen.height);
  };

  new ResizeObserver(() => { if (shown && fitScreen(shown.width, shown.height)) draw(shown); }).observe(stage);

  // ---- The clock: the audio context's, or the page's own when there is no sound ----
  let audio = null; // {ctx, node}
  let anchor = null; // emulated seconds `emu` sound at audio frame `frame` (or wall ms `wall`)
  let paused = false;
  let pausedAt = 0;

  const audioFrameNow = () => audio.ctx.currentTime * RATE;
  // The emulated time being heard (and so shown) now.
  const position = () => {
    if (!anchor) return -Infinity;
    if (audio) {
      const heard = audioFrameNow() - (audio.ctx.outputLatency || 0) * RATE;
      return anchor.emu + (heard - anchor.frame) / RATE;
    }
    const wall = paused ? pausedAt : performance.now();
    return anchor.emu + (wall - anchor.wall) / 1000;
  };
  const setAnchor = (emu) => {
    if (audio) {
      anchor = { emu, frame: Math.round(audioFrameNow() + START_DELAY * RATE) };
      audio.node.port.postMessage({ type: 'anchor', frame: anchor.frame, sample: Math.floor(emu * RATE) });
    } else {
      anchor = { emu, wall: performance.now() + START_DELAY * 1000 };
    }
  };

  const startAudio = async () => {
    try {
      const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      await ctx.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(ctx, 'kelvoran-sound', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(ctx.destination);
      await ctx.resume();
      audio = { ctx, node };
    } catch (e) {
      audio = null;
      status(`No sound (${e.message}); the page keeps its own time`);
    }
  };

  // ---- The run ----
  let module = null;
  let runExport = null;
  let running = false;
  let quit = false;
  let realtime = true;
  const queue = []; // frames still to show, in time order
  // Pictures' buffers are reused: a new one for each of 70 frames a second keeps the collector busy.
  const pool = [];
  const buffer = (size) => {
    const i = pool.findIndex((b) => b.length === size);
    return i >= 0 ? pool.splice(i, 1)[0] : new Uint8ClampedArray(size);
  };
  const release = (frame) => { if (frame && frame !== shown && pool.length < 16) pool.push(frame.data); };
  const scenes = [];

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // A turn of the event loop without the timers' clamping.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => { const f = waiting.shift(); if (f) f(); };
  const yieldToPage = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

  const hooks = {
    frame(data, width, height, seconds, hash, mode) {
      if (!realtime) {
        queue.forEach(release);
        queue.length = 0;
      } else {
        const last = queue[queue.length - 1] || shown;
        if (last && last.hash === hash && last.width === width) return; // the same picture
      }
      const frame = { data: buffer(data.length), width, height, seconds, hash, mode };
      frame.data.set(data);
      queue.push(frame);
      if (queue.length > 240) release(queue.shift());
    },
    audio(samples, first) {
      if (!audio || !anchor) return;
      const data = new Int16Array(samples); // a copy: the module's memory may move
      audio.node.port.postMessage({ type: 'samples', first, data }, [data.buffer]);
    },
    scene(name, seconds) {
      scenes.push({ name, seconds });
      status(`${name} (${seconds.toFixed(1)} s)`);
    },
    async pace(seconds, live) {
      if (quit) return 1;
      if (!realtime || !live) {
        await yieldToPage();
        return quit ? 1 : 0;
      }
      if (!anchor) setAnchor(seconds);
      for (;;) {
        if (quit) return 1;
        const pos = position();
        if (seconds <= pos + LEAD) {
          // Far behind (a stall, a hidden tab): take the present as the new start instead of racing.
          if (seconds < pos - 0.25) setAnchor(seconds);
          return 0;
        }
        await sleep(Math.min(50, Math.max(1, (seconds - pos - LEAD) * 1000)));
      }
    },
  };

  // Shows the frames whose time has come.
  const present = () => {
    if (queue.length) {
      if (!realtime) {
        draw(queue.pop());
        queue.forEach(release);
        queue.length = 0;
      } else {
        const pos = position();
        let take = -1;
        for (let i = 0; i < queue.length && queue[i].seconds <= pos; ++i) take = i;
        if (take >= 0) {
          const skipped = queue.splice(0, take + 1);
          draw(skipped.pop());
          skipped.forEach(release);
        }
      }
    }
    if (running) requestAnimationFrame(present);
  };

  const cString = (text) => {
    const size = module.lengthBytesUTF8(text) + 1;
    const ptr = module._malloc(size);
    module.stringToUTF8(text, ptr, size);
    return ptr;
  };

  const launcherArgs = () => {
    const args = [];
    if (options.scene) args.push('--from-scene', options.scene);
    if (options.keys) args.push('--keys', options.keys);
    if (options.max) args.push('--max-seconds', options.max);
    return args.join('\n');
  };

  const run = async () => {
    running = true;
    quit = false;
    anchor = null;
    queue.length = 0;
    scenes.length = 0;
    realtime = options.until === null;
    startButton.hidden = true;
    pauseButton.disabled = !realtime;
    shotButton.disabled = false;
    requestAnimationFrame(present);
    const args = cString(launcherArgs());
    const t0 = performance.now();
    let code;
    try {
      code = await runExport(args, options.until === null ? -1 : options.until, 0, options.log ? 1 : 0);
    } catch (e) {
      code = -1;
      showMessage(`The show stopped: ${e.message}`);
    }
    const wallMs = performance.now() - t0;
    module._free(args);
    running = false;
    present();
    if (shown) draw(shown);
    const frameLog = options.log ? module.UTF8ToString(module._kv_frame_log()) : '';
    const sceneLog = module.UTF8ToString(module._kv_scene_log());
    if (options.until !== null && shown) {
      $('hash').textContent = shown.hash;
      $('seconds').textContent = shown.seconds.toFixed(6);
      $('result').hidden = !options.hash;
    }
    if (options.until !== null && shown) {
      const speed = wallMs > 0 ? `, ${(shown.seconds / (wallMs / 1000)).toFixed(1)}x real time` : '';
      status(`The frame at ${shown.seconds.toFixed(3)} s, reached in ${(wallMs / 1000).toFixed(1)} s${speed}`);
    } else {
      status(code === 0 ? 'The show has ended' : `The show has ended (exit code ${code})`);
    }
    pauseButton.disabled = true;
    if (options.until === null) {
      startButton.textContent = 'Play again';
      startButton.hidden = false;
    }
    await report({
      code,
      wall_ms: wallMs,
      hash: shown ? shown.hash : null,
      dom_hash: $('hash').textContent,
      seconds: shown ? shown.seconds : null,
      frames: frameLog,
      scenes: sceneLog,
      shot: options.shot && shown ? screenshotCanvas(shown).toDataURL('image/png') : null,
      sound: audio ? audio.ctx.state : 'none',
    });
  };

  // ---- Screenshot: the 4:3 picture the launcher's --screenshot writes, as a PNG ----
  const screenshotCanvas = (frame) => {
    const bytes = frame.width * frame.height * 4;
    const ptr = module._malloc(bytes + 8);
    module.HEAPU8.set(frame.data, ptr);
    const out = module._kv_screenshot(ptr, frame.width, frame.height, ptr + bytes, ptr + bytes + 4);
    const w = module.HEAP32[(ptr + bytes) >> 2];
    const h = module.HEAP32[(ptr + bytes + 4) >> 2];
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(module.HEAPU8.subarray(out, out + w * h * 4)), w, h), 0, 0);
    module._free(ptr);
    return canvas;
  };
  const saveScreenshot = () => {
    if (!shown || !module) return;
    const frame = shown;
    const ms = Math.floor(frame.seconds * 1000 + 1e-6);
    const name = `kelvoran-${String(Math.floor(ms / 1000)).padStart(4, '0')}.${String(ms % 1000).padStart(3, '0')}.png`;
    screenshotCanvas(frame).toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      status(`Saved ${name}`);
    }, 'image/png');
  };

  // ---- Controls ----
  const toggleFullscreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  };
  const togglePause = () => {
    if (!running || !realtime) return;
    paused = !paused;
    if (audio) {
      if (paused) audio.ctx.suspend();
      else audio.ctx.resume();
    } else if (paused) {
      pausedAt = performance.now();
    } else if (anchor) {
      anchor.wall += performance.now() - pausedAt;
    }
    pauseButton.textContent = paused ? 'Go on' : 'Pause';
    status(paused ? 'Paused' : 'Playing');
  };
  $('fullscreen').addEventListener('click', toggleFullscreen);
  pauseButton.addEventListener('click', togglePause);
  shotButton.addEventListener('click', saveScreenshot);

  // The keys the BIOS gets, by their key-script names.
  const keyName = (e) => {
    const k = e.key;
    if (/^[0-9]$/.test(k)) return k;
    if (/^[a-zA-Z]$/.test(k)) return k.toLowerCase();
    if (/^F([1-9]|10)$/.test(k)) return k.toLowerCase();
    const named = {
      Enter: 'enter', Escape: 'esc', ' ': 'space', Tab: 'tab', Backspace: 'backspace',
      ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Home: 'home',
      End: 'end', PageUp: 'pgup', PageDown: 'pgdn', Insert: 'ins', Delete: 'del',
    };
    return named[k] || null;
  };
  document.addEventListener('keydown', (e) => {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.key === 'F12') {
      e.preventDefault();
      if (!e.repeat) saveScreenshot();
      return;
    }
    if (e.key === 'Pause' || (e.altKey && e.key.toLowerCase() === 'p')) {
      e.preventDefault();
      if (!e.repeat) togglePause();
      return;
    }
    if (!running || !realtime || e.ctrlKey || e.metaKey || e.altKey) return;
    const name = keyName(e);
    if (!name) return;
    e.preventDefault();
    const ptr = cString(name);
    module._kv_key(ptr);
    module._free(ptr);
  });

  // ---- The data file ----
  let haveData = false;
  // Checks the bytes and mounts them; returns '' or why they are not the show's data file.
  const useData = (bytes, name) => {
    const ptr = module._malloc(Math.max(1, bytes.length));
    module.HEAPU8.set(bytes, ptr);
    const why = module.UTF8ToString(module._kv_load_data(ptr, bytes.length));
    module._free(ptr);
    haveData = !why;
    if (why) {
      showMessage(`${name} is not the show's data file: ${why}.\nChoose the data file (kelvoran.dat) or drop it here.`);
      status('No data file');
    } else {
      showMessage('');
      status(`${name}: ${(bytes.length / 1048576).toFixed(1)} MB, checked`);
    }
    return why;
  };

  const offerStart = () => {
    if (!haveData || running) return;
    if (options.until !== null) {
      run();
      return;
    }
    if (options.play) {
      startAudio().then(run);
      return;
    }
    startButton.textContent = 'Click to start';
    startButton.hidden = false;
  };

  startButton.addEventListener('click', async () => {
    if (!haveData || running) return;
    startButton.hidden = true;
    if (!audio) await startAudio();
    if (audio && audio.ctx.state !== 'running') await audio.ctx.resume();
    run();
  });

  const fromFile = async (file) => {
    if (!file || running || !module) return;
    useData(new Uint8Array(await file.arrayBuffer()), file.name);
    offerStart();
  };
  $('file').addEventListener('change', (e) => fromFile(e.target.files[0]));
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dragging'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    fromFile(e.dataTransfer.files[0]);
  });

  // ---- Start-up ----
  if (typeof WebAssembly.Suspending !== 'function' || typeof WebAssembly.promising !== 'function') {
    showMessage('This browser cannot run the show: it needs WebAssembly stack switching (JSPI), as in Chrome or Edge 137 and later.');
    status('Unsupported browser');
    report({ error: 'no JSPI' });
    return;
  }

  let table = null;
  const instantiate = (imports, receive) => {
    for (const ns of Object.values(imports)) {
      for (const [name, f] of Object.entries(ns)) {
        if (typeof f === 'function' && f.kvSuspending) ns[name] = new WebAssembly.Suspending(hooks.pace);
      }
    }
    WebAssembly.instantiateStreaming(fetch('kelvoran.wasm'), imports).then(({ instance, module: wasm }) => {
      table = Object.values(instance.exports).find((x) => x instanceof WebAssembly.Table);
      receive(instance, wasm);
    }).catch((e) => {
      showMessage(`The show's module could not be loaded: ${e.message}`);
      report({ error: `module: ${e.message}` });
    });
    return {};
  };

  const dataFetch = fetch(options.data).then(async (r) => {
    if (!r.ok) throw new Error(`${options.data} was not found beside the page (HTTP ${r.status})`);
    return new Uint8Array(await r.arrayBuffer());
  });

  createKelvoran({
    kv: hooks,
    instantiateWasm: instantiate,
    print: (line) => { console.log(line); },
    printErr: (line) => { console.warn(line); if (running) status(line.replace(/^kelvoran: /, '')); },
  }).then(async (m) => {
    module = m;
    runExport = WebAssembly.promising(table.get(m._kv_run_entry()));
    let why;
    try {
      why = useData(await dataFetch, options.data.split('/').pop());
    } catch (e) {
      why = e.message;
      showMessage(`${why}.\nChoose the data file (kelvoran.dat) or drop it here.`);
      status('No data file');
    }
    if (why) {
      await report({ error: why, message: $('message').textContent });
      return;
    }
    offerStart();
  });
})();
