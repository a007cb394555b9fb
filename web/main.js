// The page: loads the module and the data file, checks both and the address's options, offers
// the start screen, and plays the show on a canvas with its sound, paced by the audio clock.
import { Bridge, canSuspend } from './bridge.js';
import { Clock, RATE } from './clock.js';
import { Controls, sceneTitle } from './controls.js';
import { LAUNCHER_FLAGS, asAddressProblem, launcherWords, momentLink, readOptions } from './options.js';
import { Screen } from './screen.js';

// How far the emulated PC runs ahead of the sound being rendered, in seconds (and so of what is
// heard by that and the output's latency): the sound it makes meanwhile is what the worklet holds.
const LEAD = 0.1;
// The run waits (suspended) until the sound being rendered has come within LEAD - SLACK of its
// time, then runs on to LEAD ahead: a timer wakes it about twenty times a second.
const SLACK = 0.05;
// Sound kept for a test's report, in seconds.
const TAPPED = 4;

const { options, problems, ignored } = readOptions(location.search);
const controls = new Controls({
  togglePause: () => togglePause(),
  saveScreenshot: () => saveScreenshot(),
  copyLink: () => copyLink(),
  start: (keys) => start(keys),
  chooseScene: (n) => chooseScene(n),
  fromFile: (file) => fromFile(file),
  typing: () => running && realtime,
  key: (name) => typed(name),
});
const clock = new Clock();
const screen = new Screen(document.getElementById('screen'), document.getElementById('stage'), () => clock.position());
// Loaded only for tests and measurements.
const testing = options.report ? await import('./testing.js') : null;

let bridge = null;
let haveData = false;
let running = false;
let starting = false; // a click is starting the sound
let stopping = false; // the run is to end (another scene was chosen)
let realtime = true;
let scene = options.scene; // where the next run starts (the scene menu)
let sceneNames = [];
let promptKeys = options.keys; // the keys that answered the prompt, for links
let wentLive = false;
let first = null; // the first frame a run shows: {hash, seconds}
let tap = null;
const errors = []; // what the launcher wrote to its standard error during the run
const scenes = [];

// A turn of the event loop without the timers' clamping.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => { const f = waiting.shift(); if (f) f(); };
const yieldToPage = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });
const goOn = () => yieldToPage().then(() => (stopping ? 1 : 0));

let waiter = null; // {seconds, resolve}
let wakeTimer = 0;
let lastWait = 0;
const wake = () => {
  const w = waiter;
  waiter = null;
  if (w) w.resolve(stopping ? 1 : 0);
};
const armWake = () => {
  if (!waiter || wakeTimer) return;
  const ms = (waiter.seconds - (clock.rendering() + LEAD - SLACK)) * 1000;
  wakeTimer = setTimeout(() => {
    wakeTimer = 0;
    if (waiter && (stopping || waiter.seconds <= clock.rendering() + LEAD - SLACK)) wake();
    else armWake();
  }, Math.min(100, Math.max(4, ms)));
};

// What the module calls (library.js).
const hooks = {
  frame(data, width, height, seconds, hash, mode) {
    if (!first) {
      first = { hash, seconds };
      // A run from a moment lands on this frame: with hash, it stands in the page.
      if (options.t !== null) showResult(first);
    }
    screen.add(data, width, height, seconds, hash, mode);
  },
  audio(samples, first) {
    if (tap) tap.add(samples, first);
    clock.gather(samples, first);
  },
  scene(name, seconds) {
    scenes.push({ name, seconds });
    controls.status(`${sceneTitle(name)} (${seconds.toFixed(1)} s)`);
  },
  // Returns at once (without suspending the run) when the show may go on, else a promise that
  // resolves when it may. Nonzero ends the run.
  pace(seconds, live) {
    if (stopping) return 1;
    if (!realtime || !live) return goOn();
    wentLive = true;
    if (!clock.anchor) clock.setAnchor(seconds);
    const pos = clock.rendering();
    if (seconds <= pos + LEAD) {
      // Far behind (a stall, a hidden tab): take the present as the new start instead of racing.
      if (seconds < pos - 0.25) clock.setAnchor(seconds);
      if (clock.fillingUp()) clock.send();
      // A PC that cannot keep up still lets the page draw and take keys now and then.
      if (performance.now() - lastWait < 100) return 0;
    }
    clock.send();
    lastWait = performance.now();
    if (seconds <= pos + LEAD) return goOn();
    return new Promise((resolve) => {
      waiter = { seconds, resolve };
      armWake();
    });
  },
};

const printErr = (line) => {
  console.warn(line);
  if (!running) return;
  const text = line.replace(/^kelvoran: /, '');
  errors.push(text);
  controls.status(text);
};

// The launcher's reason for a run that ended badly: its last words on standard error.
const reason = (code) => {
  const last = errors.length ? errors[errors.length - 1] : '';
  return last ? `The show stopped: ${last} (exit code ${code})` : `The show stopped with exit code ${code}`;
};

// The frame's hash and time in the page (read by tests with --dump-dom).
const showResult = (frame) => {
  document.getElementById('hash').textContent = frame.hash;
  document.getElementById('seconds').textContent = frame.seconds.toFixed(6);
  document.getElementById('result').hidden = !options.hash;
};

const run = async (keys) => {
  running = true;
  stopping = false;
  wentLive = false;
  first = null;
  realtime = options.until === null;
  clock.reset();
  screen.begin(realtime);
  scenes.length = 0;
  errors.length = 0;
  promptKeys = options.keys !== null ? options.keys : keys;
  tap = testing && realtime ? new testing.SoundTap(TAPPED, RATE) : null;
  controls.showStart(false);
  controls.message('');
  controls.running(realtime);
  if (options.t !== null) controls.status(`Going ahead to ${options.t} s…`);
  const args = launcherWords({ ...options, scene, keys: promptKeys });
  if (testing && !realtime) await testing.mark('start');
  const t0 = performance.now();
  let code;
  try {
    code = await bridge.run(args, options.until === null ? -1 : options.until, options.t === null ? -1 : options.t,
                            options.log);
  } catch (e) {
    code = -1;
    errors.push(e.message);
  }
  const wallMs = performance.now() - t0;
  if (testing && !realtime) await testing.mark('end');
  running = false;
  clock.send();
  screen.end(!realtime || !wentLive);
  controls.ended();
  const shown = screen.shown;
  if (stopping) return;
  if (options.until !== null && shown) {
    showResult(shown);
    controls.status(`The frame at ${shown.seconds.toFixed(3)} s`);
  } else if (code === 0 && options.t !== null && !wentLive) {
    controls.message(`The show ends at ${shown ? shown.seconds.toFixed(3) : 0} s, before t=${options.t}.`);
  } else if (code === 0) {
    controls.status('The show has ended');
  } else if (code === 124) {
    controls.status(errors[errors.length - 1] || 'Stopped at the time limit');
  } else {
    controls.message(reason(code));
    controls.status('Stopped');
  }
  if (options.until === null) controls.showStart(true, { again: true, moment: momentText() });
  if (!testing) return;
  await testing.report({
    code,
    wall_ms: wallMs,
    hash: shown ? shown.hash : null,
    dom_hash: document.getElementById('hash').textContent,
    seconds: shown ? shown.seconds : null,
    first,
    frames: options.log ? bridge.frameLog() : '',
    scenes: bridge.sceneLog(),
    shot: options.shot && shown ? bridge.screenshot(shown).toDataURL('image/png') : null,
    sound: clock.soundState(),
    sound_frames: await clock.soundCount(),
    tapped: tap,
    message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
    status: document.getElementById('status').textContent,
  });
};

// Starts a run from the start screen, `keys` answering the prompt: the click lets sound start.
const start = async (keys) => {
  if (!haveData || running || starting) return;
  starting = true;
  controls.showStart(false);
  const why = await clock.startAudio();
  starting = false;
  if (why) controls.status(`No sound (${why}); the page keeps its own time`);
  run(keys);
};

const togglePause = () => {
  if (!running || !realtime) return;
  const paused = clock.togglePause();
  controls.paused(paused);
  controls.status(paused ? 'Paused' : 'Playing');
};

const typed = (name) => {
  // The first key typed before the first scene answers the prompt.
  if (!scenes.length && promptKeys === null && (name === 'enter' || /^\d$/.test(name))) promptKeys = name;
  bridge.key(name);
};

// ---- The scene menu and links to moments ----
const momentText = () => {
  if (options.t !== null) return `From ${options.t} s into the show.`;
  const s = sceneNames.find((x) => x.number === scene);
  return s ? `From scene ${s.number}, ${sceneTitle(s.name)}.` : '';
};

// The menu's choice: the next run starts there (a run playing now starts again from it).
const chooseScene = async (number) => {
  scene = number === null ? null : String(number);
  options.t = null;
  const url = new URL(location.href);
  url.searchParams.delete('t');
  if (scene) url.searchParams.set('scene', scene);
  else url.searchParams.delete('scene');
  history.replaceState(null, '', url);
  if (!running) {
    if (haveData) controls.showStart(true, { moment: momentText() });
    return;
  }
  if (!realtime) return;
  stopping = true;
  wake();
  while (running) await new Promise((resolve) => setTimeout(resolve, 10));
  if (clock.paused) togglePause();
  run(promptKeys);
};

const copyLink = async () => {
  const shown = screen.shown;
  if (!shown) return;
  const link = momentLink(location.href, shown.seconds, promptKeys);
  try {
    await navigator.clipboard.writeText(link);
    controls.hint(`Copied a link to ${shown.seconds.toFixed(3)} s: ${link}`);
  } catch {
    controls.hint(`A link to ${shown.seconds.toFixed(3)} s (copy it from here): ${link}`);
  }
};

// ---- Screenshot: the 4:3 picture the launcher's --screenshot writes, as a PNG ----
const saveScreenshot = () => {
  const frame = screen.shown;
  if (!frame || !bridge) return;
  const ms = Math.floor(frame.seconds * 1000 + 1e-6);
  const name = `kelvoran-${String(Math.floor(ms / 1000)).padStart(4, '0')}.${String(ms % 1000).padStart(3, '0')}.png`;
  bridge.screenshot(frame).toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    controls.status(`Saved ${name}`);
  }, 'image/png');
};

// ---- The data file ----
const fileName = (address) => address.split(/[/?#]/).filter(Boolean).pop() || address;

// Checks the bytes and mounts them; returns '' or why they are not the show's data file.
const useData = (bytes, name) => {
  const why = bridge.loadData(bytes);
  haveData = !why;
  if (why) {
    controls.message(`${name} is not the show's data file: ${why}.\nChoose the data file (kelvoran.dat) or drop it here.`);
    controls.status('No data file');
  } else {
    controls.message('');
    controls.status(`${name}: ${(bytes.length / 1048576).toFixed(1)} MB, checked`);
  }
  return why;
};

const fetchData = async (address) => {
  const url = new URL(address, location.href).href;
  let r;
  try {
    r = await fetch(url);
  } catch (e) {
    throw new Error(`${fileName(address)} could not be fetched from ${url}: no server answered there, or it does `
                    + `not let this page read the file (the browser says "${e.message}")`);
  }
  if (!r.ok) throw new Error(`${fileName(address)} was not found at ${url} (HTTP ${r.status})`);
  return new Uint8Array(await r.arrayBuffer());
};

const offerStart = () => {
  if (!haveData || running) return;
  if (options.until !== null) {
    run(null);
  } else if (options.play) {
    clock.startAudio().then(() => run(null));
  } else {
    controls.showStart(true, { moment: momentText() });
  }
};

const fromFile = async (file) => {
  if (!file || running || !bridge) return;
  useData(new Uint8Array(await file.arrayBuffer()), file.name);
  offerStart();
};

// The address's options the page or the launcher refuses, one line each.
const addressProblems = () => {
  const out = [...problems];
  for (const name of Object.keys(LAUNCHER_FLAGS)) {
    if (options[name] === null) continue;
    const why = bridge.checkArgs(`${LAUNCHER_FLAGS[name]}\n${options[name]}`);
    if (why) out.push(asAddressProblem(name, options[name], why));
  }
  return out;
};

const fail = async (message, status, error) => {
  controls.message(message);
  controls.status(status);
  if (testing) await testing.report({ error, message });
};

// ---- Start-up ----
const startUp = async () => {
  if (!canSuspend()) {
    await fail('This browser cannot run the show: it needs WebAssembly stack switching (JSPI), as in Chrome or Edge '
               + '137 and later.', 'Unsupported browser', 'no JSPI');
    return;
  }
  const data = fetchData(options.data);
  data.catch(() => {}); // told below, once the module is there
  try {
    bridge = await Bridge.load(hooks, printErr);
  } catch (e) {
    await fail(`The show's module could not be loaded: ${e.message}`, 'No module', `module: ${e.message}`);
    return;
  }
  controls.keyNames = bridge.keyNames();
  sceneNames = bridge.sceneNames();
  controls.setScenes(sceneNames, scene);
  const wrong = addressProblems();
  if (wrong.length) {
    await fail(`The address asks for what the show cannot do:\n${wrong.join('\n')}`, 'Check the address',
               wrong.join('\n'));
    return;
  }
  if (ignored.length) console.warn(`options the page does not know, ignored: ${ignored.join(', ')}`);
  let why;
  try {
    why = useData(await data, fileName(options.data));
  } catch (e) {
    why = e.message;
    controls.message(`${why}.\nChoose the data file (kelvoran.dat) or drop it here.`);
    controls.status('No data file');
  }
  if (why) {
    if (testing) await testing.report({ error: why, message: document.getElementById('message').textContent });
    return;
  }
  offerStart();
};

startUp();
