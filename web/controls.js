// The page's controls: the buttons below the picture, the start screen, the scene menu, the keys
// the show gets, fullscreen, and the data file chosen or dropped.

const $ = (id) => document.getElementById(id);

// The browser's names for keys whose key-script names differ.
const BROWSER_KEYS = {
  Enter: 'enter', Escape: 'esc', ' ': 'space', Tab: 'tab', Backspace: 'backspace', ArrowUp: 'up',
  ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', PageUp: 'pgup', PageDown: 'pgdn',
  Insert: 'ins', Delete: 'del',
};

// "ScrollingPicture" as "Scrolling picture".
export const sceneTitle = (name) =>
  name.replace(/([a-z])([A-Z])/g, (_, a, b) => `${a} ${b.toLowerCase()}`);

export class Controls {
  // page: {
  //   togglePause(), saveScreenshot(), copyLink(), start(keys), chooseScene(number),
  //   fromFile(file), typing(): whether keys go to the show now, key(name)
  // }
  constructor(page) {
    this.page = page;
    this.stage = $('stage');
    this.keyNames = new Set();
    this.hintTimer = 0;
    $('fullscreen').addEventListener('click', () => this.toggleFullscreen());
    $('pause').addEventListener('click', () => page.togglePause());
    $('screenshot').addEventListener('click', () => page.saveScreenshot());
    $('link').addEventListener('click', () => page.copyLink());
    $('music').addEventListener('click', () => page.start('2'));
    $('silent').addEventListener('click', () => page.start('enter'));
    $('scene').addEventListener('change', (e) => page.chooseScene(e.target.value ? Number(e.target.value) : null));
    $('file').addEventListener('change', (e) => page.fromFile(e.target.files[0]));
    const stage = this.stage;
    stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dragging'); });
    stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
    stage.addEventListener('drop', (e) => {
      e.preventDefault();
      stage.classList.remove('dragging');
      page.fromFile(e.dataTransfer.files[0]);
    });
    document.addEventListener('fullscreenchange', () => this.fullscreenChanged());
    document.addEventListener('keydown', (e) => this.keydown(e));
  }

  // The scene menu's entries, and the one chosen.
  setScenes(scenes, chosen) {
    const menu = $('scene');
    for (const s of scenes) {
      const option = document.createElement('option');
      option.value = String(s.number);
      option.textContent = `${s.number}. ${sceneTitle(s.name)}`;
      menu.append(option);
    }
    menu.value = chosen ? String(chosen) : '';
  }

  status(text) { $('status').textContent = text; }

  message(text) {
    const m = $('message');
    m.textContent = text;
    m.hidden = !text;
    if (text) this.showStart(false);
  }

  // The start screen; `moment` says where the show will start when it is not the beginning.
  showStart(shown, { again = false, moment = '' } = {}) {
    $('start').hidden = !shown;
    if (!shown) return;
    $('music').textContent = again ? 'Again, with music' : 'Play with music';
    $('silent').textContent = again ? 'Again, without music' : 'Play without music';
    $('moment').textContent = moment;
    $('moment').hidden = !moment;
  }

  running(realtime) {
    $('pause').disabled = !realtime;
    $('screenshot').disabled = false;
    $('link').disabled = !realtime;
  }

  ended() {
    $('pause').disabled = true;
    $('pause').textContent = 'Pause';
  }

  paused(paused) { $('pause').textContent = paused ? 'Go on' : 'Pause'; }

  // A note over the picture for a few seconds.
  hint(text) {
    const h = $('hint');
    h.textContent = text;
    h.hidden = false;
    clearTimeout(this.hintTimer);
    this.hintTimer = setTimeout(() => { h.hidden = true; }, 4000);
  }

  toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else this.stage.requestFullscreen().catch((e) => this.status(`No fullscreen: ${e.message}`));
  }

  // In fullscreen Esc goes to the show where the browser lets the page have it (keyboard lock):
  // a press is the show's, holding it leaves fullscreen. Elsewhere Esc leaves fullscreen.
  async fullscreenChanged() {
    if (!document.fullscreenElement) {
      if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
      return;
    }
    let locked = false;
    if (navigator.keyboard && navigator.keyboard.lock) {
      try {
        await navigator.keyboard.lock(['Escape']);
        locked = true;
      } catch {
        locked = false;
      }
    }
    this.hint(locked ? 'Esc goes to the show. To leave fullscreen, hold Esc or press F11.'
      : 'To leave fullscreen, press Esc or F11 (Esc then does not reach the show).');
  }

  // The key-script name of a key typed on the page, or null for one the PC has no key for.
  keyName(e) {
    const name = BROWSER_KEYS[e.key] || (e.key.length === 1 || /^F\d+$/.test(e.key) ? e.key.toLowerCase() : null);
    return name && this.keyNames.has(name) ? name : null;
  }

  keydown(e) {
    const page = this.page;
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) this.toggleFullscreen();
      return;
    }
    if (e.key === 'F12') {
      e.preventDefault();
      if (!e.repeat) page.saveScreenshot();
      return;
    }
    if (e.key === 'Pause' || (e.altKey && e.key.toLowerCase() === 'p')) {
      e.preventDefault();
      if (!e.repeat) page.togglePause();
      return;
    }
    if (!page.typing() || e.ctrlKey || e.metaKey || e.altKey) return;
    const name = this.keyName(e);
    if (!name) return;
    e.preventDefault();
    page.key(name);
  }
}
