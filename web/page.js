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
  // How far the emulated PC runs ahead of the sound being rendered, in seconds (and so of what is
  // heard by that and the output's latency): the sound it makes meanwhile is what the worklet holds.
  const LEAD = 0.1;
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
  // Marks the start and end of an unpaced run for a measurement of its CPU time; the pause after
  // it leaves the measurer time to look while the page is idle.
  const mark = async (what) => {
    if (!options.report || options.until === null) return;
    await fetch('mark', { method: 'POST', body: what }).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 150));
  };
  const report = (outcome) => {
    if (!options.report) return Promise.resolve();
    return fetch('report', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(outcome) })
      .catch(() => {});
  };

  // ---- The picture ----
  // The canvas holds the frame at its own size; the browser enlarges it to the 4:3 picture
  // without blending (image-rendering: pixelated), so pixels stay crisp at any size and no
  // enlarged copy is drawn, copied or composited.
  let shown = null; // {image, width, height, seconds, hash}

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

  // Places the canvas in the stage and sizes it for a frame of width x height.
  // The stage's size is kept from the resize observer: reading it while drawing would make the
  // browser lay the page out again for every frame.
  let placed = '';
  let stageWidth = 1;
  let stageHeight = 1;
  const fitScreen = (width, height) => {
    const dpr = window.devicePixelRatio || 1;
    const r = pictureRect(Math.max(1, Math.round(stageWidth * dpr)), Math.max(1, Math.round(stageHeight * dpr)));
    const place = `${r.x},${r.y},${r.w},${r.h},${dpr}`;
    if (place !== placed) {
      placed = place;
      Object.assign(screen.style, { left: `${r.x / dpr}px`, top: `${r.y / dpr}px`,
                                    width: `${r.w / dpr}px`, height: `${r.h / dpr}px` });
    }
    if (surface.width !== width || surface.height !== height) {
      surface.width = width;
      surface.height = height;
    }
  };

  // Drawn through an offscreen canvas where there is one: its pictures go to the compositor
  // directly, without a paint of the page for each.
  const surface = screen.transferControlToOffscreen ? screen.transferControlToOffscreen() : screen;
  let context = null;
  const draw = (frame) => {
    const old = shown;
    shown = frame;
    if (old !== frame) release(old);
    fitScreen(frame.width, frame.height);
    if (!context) context = surface.getContext('2d', { alpha: false });
    context.putImageData(frame.image, 0, 0);
  };

  new ResizeObserver(() => {
    stageWidth = stage.clientWidth;
    stageHeight = stage.clientHeight;
    if (shown) fitScreen(shown.width, shown.height);
  }).observe(stage);

  // ---- The clock: the audio context's, or the page's own when there is no sound ----
  let audio = null; // {ctx, node}
  let anchor = null; // emulated seconds `emu` sound at audio frame `frame` (or wall ms `wall`)
  let paused = false;
  let pausedAt = 0;

  const audioFrameNow = () => audio.ctx.currentTime * RATE;
  // The audio frames being heard and being rendered now. Heard: the output's last timestamp
  // carried on by the page's clock (the context's own time moves in blocks of the output's
  // buffer), never past what is rendered. The context is asked at most every 10 ms (asking costs
  // more than the rest of the pacing); in between, both move on with the page's clock while the
  // context runs.
  let heardAt = 0; // the frame heard at page time askedAt
  let renderedAt = 0; // the frame rendered by then
  let askedAt = -Infinity;
  let playing = false;
  const askClock = () => {
    const now = performance.now();
    if (now - askedAt < 10) return now;
    const ctx = audio.ctx;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    playing = ctx.state === 'running';
    renderedAt = ctx.currentTime * RATE;
    heardAt = playing && ts && ts.performanceTime > 0
      ? Math.min((ts.contextTime + (now - ts.performanceTime) / 1000) * RATE, renderedAt)
      : renderedAt - ((ctx.baseLatency || 0) + (ctx.outputLatency || 0)) * RATE;
    askedAt = now;
    return now;
  };
  const sinceAsked = (now) => (playing ? (now - askedAt) / 1000 * RATE : 0);
  // The emulated time being heard (and so shown) now.
  const position = () => {
    if (!anchor) return -Infinity;
    if (audio) {
      const now = askClock();
      return anchor.emu + (heardAt + sinceAsked(now) - anchor.frame) / RATE;
    }
    const wall = paused ? pausedAt : performance.now();
    return anchor.emu + (wall - anchor.wall) / 1000;
  };
  // The emulated time whose sound is being rendered now: sound must reach the worklet before it.
  const rendering = () => {
    if (!anchor || !audio) return position();
    const now = askClock();
    return anchor.emu + (renderedAt + sinceAsked(now) - anchor.frame) / RATE;
  };
  const setAnchor = (emu) => {
    if (audio) {
      anchor = { emu, frame: Math.round(audioFrameNow() + START_DELAY * RATE) };
      audio.node.port.postMessage({ type: 'anchor', frame: anchor.frame, sample: Math.floor(emu * RATE) });
    } else {
      anchor = { emu, wall: performance.now() + START_DELAY * 1000 };
    }
  };

  // The worklet's count of the sound frames it got and of those too late to play (reported).
  let counted = null;
  const soundCount = () => {
    if (!audio) return Promise.resolve(null);
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), 1000);
      counted = (c) => { clearTimeout(timer); counted = null; resolve({ received: c.received, late: c.late }); };
      audio.node.port.postMessage({ type: 'count' });
    });
  };
  const startAudio = async () => {
    try {
      // Larger blocks than the default: the sound is rendered ahead anyway, and the picture
      // follows what is heard, so only keys wait the little longer.
      const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'playback' });
      await ctx.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(ctx, 'kelvoran-sound', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(ctx.destination);
      node.port.onmessage = (e) => { if (e.data.type === 'count' && counted) counted(e.data); };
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
  // Pictures are reused: a new one for each of 70 frames a second keeps the collector busy.
  const pool = [];
  const picture = (width, height) => {
    const i = pool.findIndex((p) => p.width === width && p.height === height);
    return i >= 0 ? pool.splice(i, 1)[0] : new ImageData(width, height);
  };
  const release = (frame) => { if (frame && frame !== shown && pool.length < 16) pool.push(frame.image); };
  const scenes = [];

  // A turn of the event loop without the timers' clamping.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => { const f = waiting.shift(); if (f) f(); };
  const yieldToPage = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

  // ---- The sound on its way to the worklet: gathered while the PC runs, sent once it waits ----
  const SEND = 8192; // sound frames a message holds at most
  const sending = new Float32Array(2 * SEND);
  let sendFirst = 0; // the sound frame of sending[0]
  let sendFrames = 0;
  const sendSound = () => {
    if (sendFrames && audio) {
      const data = sending.slice(0, 2 * sendFrames);
      audio.node.port.postMessage({ type: 'samples', first: sendFirst, data }, [data.buffer]);
    }
    sendFrames = 0;
  };

  // The run waits here (suspended) until the sound being rendered has come within LEAD - SLACK of
  // its time, then runs on to LEAD ahead: a timer wakes it about thirty times a second.
  const SLACK = 0.03;
  let waiter = null; // {seconds, resolve}
  let wakeTimer = 0;
  let lastWait = 0;
  const wake = () => {
    const w = waiter;
    waiter = null;
    if (w) w.resolve(quit ? 1 : 0);
  };
  const armWake = () => {
    if (!waiter || wakeTimer) return;
    const ms = (waiter.seconds - (rendering() + LEAD - SLACK)) * 1000;
    wakeTimer = setTimeout(() => {
      wakeTimer = 0;
      if (waiter && (quit || waiter.seconds <= rendering() + LEAD - SLACK)) wake();
      else armWake();
    }, Math.min(100, Math.max(4, ms)));
  };

  // Pictures are drawn at the animation frame that sees their time; until the first of them is
  // near, a timer waits instead, so that the page asks for no animation frames it has nothing for.
  let presentPending = false;
  const schedulePresent = () => {
    if (presentPending || !queue.length) return;
    presentPending = true;
    const ahead = realtime ? queue[0].seconds - position() : 0;
    if (ahead <= 0.02) {
      requestAnimationFrame(present);
    } else {
      setTimeout(() => {
        presentPending = false;
        schedulePresent();
      }, Math.min(100, (ahead - 0.015) * 1000));
    }
  };

  const hooks = {
    frame(data, width, height, seconds, hash, mode) {
      if (!realtime) {
        queue.forEach(release);
        queue.length = 0;
      }
      const image = picture(width, height);
      image.data.set(data);
      queue.push({ image, data: image.data, width, height, seconds, hash, mode });
      if (queue.length > 240) release(queue.shift());
      if (realtime) schedulePresent();
    },
    audio(samples, first) {
      if (!audio || !anchor) return;
      const frames = samples.length >> 1;
      if (sendFrames && (first !== sendFirst + sendFrames || sendFrames + frames > SEND)) sendSound();
      if (!sendFrames) sendFirst = first;
      let at = 2 * sendFrames;
      for (let i = 0; i < samples.length && at < sending.length; ++i) sending[at++] = samples[i] / 32768;
      sendFrames = at >> 1;
    },
    scene(name, seconds) {
      scenes.push({ name, seconds });
      status(`${name} (${seconds.toFixed(1)} s)`);
    },
    // Returns at once (without suspending the run) when the show may go on, else a promise that
    // resolves when it may.
    pace(seconds, live) {
      if (quit) return 1;
      if (!realtime || !live) return yieldToPage().then(() => (quit ? 1 : 0));
      if (!anchor) setAnchor(seconds);
      const pos = rendering();
      if (seconds <= pos + LEAD) {
        // Far behind (a stall, a hidden tab): take the present as the new start instead of racing.
        if (seconds < pos - 0.25) setAnchor(seconds);
        if (sendFrames >= SEND / 4) sendSound();
        // A PC that cannot keep up still lets the page draw and take keys now and then.
        if (performance.now() - lastWait < 100) return 0;
      }
      sendSound();
      lastWait = performance.now();
      if (seconds <= pos + LEAD) return yieldToPage().then(() => (quit ? 1 : 0));
      return new Promise((resolve) => {
        waiter = { seconds, resolve };
        armWake();
      });
    },
  };

  // Shows the newest frame whose time has come.
  const present = () => {
    presentPending = false;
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
          const frame = skipped.pop();
          skipped.forEach(release);
          // The same picture as on screen needs no drawing.
          if (shown && frame.hash === shown.hash && frame.width === shown.width && frame.height === shown.height) {
            release(frame);
          } else {
            draw(frame);
          }
        }
      }
    }
    if (running) schedulePresent();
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
    const args = cString(launcherArgs());
    await mark('start');
    const t0 = performance.now();
    let code;
    try {
      code = await runExport(args, options.until === null ? -1 : options.until, 0, options.log ? 1 : 0);
    } catch (e) {
      code = -1;
      showMessage(`The show stopped: ${e.message}`);
    }
    const wallMs = performance.now() - t0;
    await mark('end');
    module._free(args);
    running = false;
    sendSound();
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
      sound_frames: options.report ? await soundCount() : null,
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
