// The bridge to the module (kelvoran.js and kelvoran.wasm): the run, keys, the data file, the
// launcher's option check, the scene and key names, and screenshots.

// True where the browser can suspend the module while it waits (JavaScript Promise Integration).
export const canSuspend = () =>
  typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

export class Bridge {
  // Loads the module. hooks: {frame, audio, scene, pace} (library.js calls them as Module.kv);
  // printErr gets each line the launcher writes to its standard error.
  static async load(hooks, printErr) {
    let table = null;
    let failed = null;
    const instantiate = (imports, receive) => {
      for (const ns of Object.values(imports)) {
        for (const [name, f] of Object.entries(ns)) {
          if (typeof f === 'function' && f.kvSuspending) ns[name] = new WebAssembly.Suspending(hooks.pace);
        }
      }
      WebAssembly.instantiateStreaming(fetch('kelvoran.wasm'), imports).then(({ instance, module: wasm }) => {
        table = Object.values(instance.exports).find((x) => x instanceof WebAssembly.Table);
        receive(instance, wasm);
      }).catch((e) => { failed(e); });
      return {};
    };
    const module = await new Promise((resolve, reject) => {
      failed = reject;
      // createKelvoran comes from kelvoran.js, loaded before the page's modules.
      createKelvoran({
        kv: hooks,
        instantiateWasm: instantiate,
        print: (line) => { console.log(line); },
        printErr,
      }).then(resolve, reject);
    });
    return new Bridge(module, WebAssembly.promising(table.get(module._kv_run_entry())));
  }

  constructor(module, runExport) {
    this.m = module;
    this.runExport = runExport;
  }

  // Calls f with the text as a C string.
  withString(text, f) {
    const m = this.m;
    const size = m.lengthBytesUTF8(text) + 1;
    const ptr = m._malloc(size);
    m.stringToUTF8(text, ptr, size);
    try {
      return f(ptr);
    } finally {
      m._free(ptr);
    }
  }

  // Checks the bytes and mounts them as the data file; '' or why they are not the show's.
  loadData(bytes) {
    const m = this.m;
    const ptr = m._malloc(Math.max(1, bytes.length));
    m.HEAPU8.set(bytes, ptr);
    const why = m.UTF8ToString(m._kv_load_data(ptr, bytes.length));
    m._free(ptr);
    return why;
  }

  // Why the launcher would refuse these options (one a line), or ''.
  checkArgs(args) {
    return this.withString(args, (p) => this.m.UTF8ToString(this.m._kv_check_args(p)));
  }

  // [{number, name}] in show order.
  sceneNames() {
    return this.m.UTF8ToString(this.m._kv_scene_names()).split('\n').filter(Boolean).map((line) => {
      const [number, name] = line.split(' ');
      return { number: Number(number), name };
    });
  }

  // The key-script names the PC's keyboard takes.
  keyNames() {
    return new Set(this.m.UTF8ToString(this.m._kv_key_names()).split('\n').filter(Boolean));
  }

  // Runs the show; resolves to the launcher's exit code. until/from: seconds, or -1.
  run(args, until, from, frameLog) {
    const m = this.m;
    const size = m.lengthBytesUTF8(args) + 1;
    const ptr = m._malloc(size);
    m.stringToUTF8(args, ptr, size);
    return this.runExport(ptr, until, from, frameLog ? 1 : 0).finally(() => m._free(ptr));
  }

  key(name) { this.withString(name, (p) => this.m._kv_key(p)); }

  frameLog() { return this.m.UTF8ToString(this.m._kv_frame_log()); }

  sceneLog() { return this.m.UTF8ToString(this.m._kv_scene_log()); }

  // A canvas with the 4:3 picture the launcher's --screenshot writes of this frame.
  screenshot(frame) {
    const m = this.m;
    const bytes = frame.width * frame.height * 4;
    const ptr = m._malloc(bytes + 8);
    m.HEAPU8.set(frame.data, ptr);
    const out = m._kv_screenshot(ptr, frame.width, frame.height, ptr + bytes, ptr + bytes + 4);
    const w = m.HEAP32[(ptr + bytes) >> 2];
    const h = m.HEAP32[(ptr + bytes + 4) >> 2];
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const pixels = new Uint8ClampedArray(m.HEAPU8.subarray(out, out + w * h * 4));
    canvas.getContext('2d').putImageData(new ImageData(pixels, w, h), 0, 0);
    m._free(ptr);
    return canvas;
  }
}
