// The module's imports: each hands what the run gives to the page (bridge.js sets Module.kv).
mergeInto(LibraryManager.library, {
  kv_js_frame: function (rgba, width, height, seconds, hashHi, hashLo, mode) {
    Module.kv.frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, seconds,
                    (hashHi >>> 0).toString(16).padStart(8, '0') + (hashLo >>> 0).toString(16).padStart(8, '0'),
                    UTF8ToString(mode));
  },
  kv_js_audio: function (stereo, frames, first) {
    Module.kv.audio(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2), first);
  },
  kv_js_scene: function (name, seconds) {
    Module.kv.scene(UTF8ToString(name), seconds);
  },
  // Replaced by a WebAssembly.Suspending wrapper of Module.kv.pace when the module is
  // instantiated (bridge.js finds it by this mark); called directly it could not wait.
  kv_js_pace__postset: '_kv_js_pace.kvSuspending = true;',
  kv_js_pace: function () {
    throw new Error('kv_js_pace called without suspension');
  },
});
