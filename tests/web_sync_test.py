#!/usr/bin/env python3
"""The web page's picture against its sound as heard, measured as for the window.

The page plays in Chromium on a private Xvfb display, its sound going to a private PulseAudio
server's null sink (which plays at a sound card's pace); what the sink plays is recorded with parec,
each read stamped with the wall clock, and the page's pixels are read from the display about every
two milliseconds. Scene 3 flashes pictures of different brightness every 57 to 71 ms in random
order: the brightness the page showed over time, against the brightness of the frame of the
emulated time being heard (the native launcher's screenshots of the same run), lines up at one
offset, which is how long after its sound each picture went up. The window's test
(RealWindow.EachPictureGoesUpWithItsSoundAsHeard) measures the same way; both are held to 20 ms.

usage: web_sync_test.py SOURCE_DIR WORK_DIR DATA_DIR LAUNCHER
WORK_DIR/web is the page's build (made or brought up to date here). Exit 77 (skipped) when
emscripten, chromium, Xvfb, xdotool, pulseaudio, parec or ffmpeg is not installed.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page_test import SKIP, build_page, chromium_path, log, stop  # noqa: E402  (the page's own test: its helpers)

RATE = 44100
SCENE, END = 3, 38.5  # scene 3 starts at about 32 s of emulated time
LIMIT_MS = 20


def spawn(cmd, env=None, **kw):
    return subprocess.Popen(cmd, env=env, start_new_session=True, **kw)


class Display:
    """Rows of a window's pixels through Xlib (ctypes: no package beyond libX11)."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                    ("obdata", ctypes.c_void_p), ("f", ctypes.c_void_p * 6)]

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(self.Image)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        # A window gone or resized meanwhile makes a request fail: that look is left out.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)
        self.d = self.x.XOpenDisplay(name.encode())
        self.destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(self.Image))

    def pixels(self, window, x, y, w, h):
        """Bytes B, G, R, 0 per pixel, row by row, or None."""
        img = self.x.XGetImage(self.d, window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        i = img.contents
        if i.bits_per_pixel != 32:
            raise SystemExit(f"the display has {i.bits_per_pixel} bits a pixel; 32 wanted")
        data = ctypes.string_at(i.data, i.bytes_per_line * h)
        stride = i.bytes_per_line
        self.destroy(i.f[1])(img)
        return b"".join(data[r * stride:r * stride + 4 * w] for r in range(h))


def luma(bgr0):
    """The mean luminance (0-255) of B, G, R, 0 pixels."""
    n = len(bgr0) // 4
    return (0.114 * sum(bgr0[0::4]) + 0.587 * sum(bgr0[1::4]) + 0.299 * sum(bgr0[2::4])) / n if n else -1


def run_of_changes(samples):
    """The longest run of places that changed between looks: (first, end)."""
    best, start = (0, 0), None
    changed = [max(s) - min(s) > 24 for s in zip(*samples)] + [False]
    for i, c in enumerate(changed):
        if c and start is None:
            start = i
        elif not c and start is not None:
            best = max(best, (start, i), key=lambda r: r[1] - r[0])
            start = None
    return best


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    source, work, data_dir, launcher = (os.path.abspath(a) for a in sys.argv[1:])
    browser = chromium_path()
    tools = {"emscripten (emcc)": shutil.which("emcc"), "chromium": browser}
    for t in ("Xvfb", "xdotool", "pulseaudio", "parec", "pactl", "ffmpeg"):
        tools[t] = shutil.which(t)
    missing = [n for n, ok in tools.items() if not ok]
    if missing:
        log(f"SKIPPED: {', '.join(missing)} not installed (scripts/deps.sh installs them)")
        return SKIP
    if not os.path.exists(launcher):
        log(f"SKIPPED: {launcher} is not built")
        return SKIP
    jobs = os.environ.get("KV_JOBS", str(len(os.sched_getaffinity(0))))
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    web = build_page(source, work, env, jobs)
    site = os.path.join(web, "site")
    shutil.copyfile(os.path.join(data_dir, "kelvoran.dat"), os.path.join(site, "kelvoran.dat"))

    # The frames to compare with: the native launcher's screenshots of the same run, one at each
    # new picture, reduced by ffmpeg to 64x48 grey.
    scratch = tempfile.mkdtemp(prefix="kv-sync-", dir=work)
    sound_dir = tempfile.mkdtemp(prefix="kv-sound-", dir="/tmp")  # a socket's path must be short
    procs = []
    try:
        args = ["--data-dir", data_dir, "--from-scene", str(SCENE), "--max-seconds", str(END)]
        frame_log = os.path.join(scratch, "frames.txt")
        said = subprocess.run([launcher, "--headless", *args, "--frame-log", frame_log], capture_output=True,
                              text=True).stderr
        found = re.search(rf"scene {SCENE} \(\w+\) at ([0-9.]+) s; playing from here", said)
        if not found:
            raise SystemExit(f"the launcher did not reach scene {SCENE}:\n{said}")
        start = float(found.group(1))
        changes, last = [], None
        for line in open(frame_log):
            t, _, h = line.split()[:3]
            if h != last and float(t) >= start:
                changes.append(float(t))
            last = h
        shots = []
        for i, t in enumerate(changes):
            shots += ["--screenshot", f"{t + 0.0005:.4f}:{os.path.join(scratch, f'shot{i:04d}.png')}"]
        subprocess.run([launcher, "--headless", *args, *shots], capture_output=True)
        grey = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(scratch, "shot%04d.png"), "-vf",
                               "scale=64:48", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                              capture_output=True).stdout
        rows = [3 + 6 * r for r in range(8)]
        frames = []
        for i, t in enumerate(changes):
            pic = grey[i * 64 * 48:(i + 1) * 64 * 48]
            if len(pic) == 64 * 48:
                frames.append((t, sum(sum(pic[r * 64:(r + 1) * 64]) for r in rows) / (64 * len(rows))))
        if len(frames) < 50:
            raise SystemExit(f"only {len(frames)} screenshots of scene {SCENE} could be read")

        # The sound server, its capture, the display and the page.
        home, runtime = os.path.join(sound_dir, "home"), os.path.join(sound_dir, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        socket = os.path.join(runtime, "native")
        pulse_env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, PULSE_SERVER="unix:" + socket)
        pulse_log = open(os.path.join(scratch, "pulseaudio.txt"), "w")
        procs.append(spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                            "--log-target=stderr", "--load=module-null-sink sink_name=kv_sink rate=44100 channels=2",
                            f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket}"],
                           env=pulse_env, stdout=pulse_log, stderr=pulse_log))
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=pulse_env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise SystemExit("the sound server did not start:\n" + open(pulse_log.name).read())
            time.sleep(0.05)
        parec = spawn(["parec", "--device=kv_sink.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                       "--latency-msec=5", "--raw"], env=pulse_env, stdout=subprocess.PIPE)
        procs.append(parec)
        captured, start_ns = bytearray(), [1 << 62]

        def record():
            while True:
                chunk = parec.stdout.read1(1 << 16)
                if not chunk:
                    return
                at = time.monotonic_ns()
                captured.extend(chunk)
                # No read comes before the frames in it were played: the earliest of (arrival -
                # the time of the frames so far) is when captured frame 0 was.
                start_ns[0] = min(start_ns[0], at - (len(captured) // 4) * 1_000_000_000 // RATE)

        recorder = threading.Thread(target=record)
        recorder.start()

        # The X server writes its display number once it takes connections; one that stops before
        # (another server took the number meanwhile) is started again.
        xvfb_log = os.path.join(scratch, "xvfb.txt")
        for _ in range(3):
            read_fd, write_fd = os.pipe()
            with open(xvfb_log, "a") as out:
                xvfb = spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                             pass_fds=(write_fd,), stdout=out, stderr=out)
            procs.append(xvfb)
            os.close(write_fd)
            number = b""
            while not number.endswith(b"\n"):
                got = os.read(read_fd, 64)
                if not got:
                    break
                number += got
            os.close(read_fd)
            display = ":" + number.decode().strip()
            x = Display(display)
            if number and x.d:
                break
            stop(xvfb)
        else:
            raise SystemExit("Xvfb did not start:\n" + open(xvfb_log).read()[-3000:])
        report = os.path.join(scratch, "report.json")
        server = spawn([sys.executable, os.path.join(source, "web", "serve.py"), site, "--port", "0", "--report",
                        report], stdout=subprocess.PIPE, text=True)
        procs.append(server)
        address = server.stdout.readline().split()[1]
        profile = os.path.join(scratch, "profile")
        chrome_args = [browser, "--disable-gpu", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync", "--disable-quic", "--disable-infobars",
                       "--autoplay-policy=no-user-gesture-required", f"--user-data-dir={profile}",
                       "--window-position=0,0", "--window-size=960,780",
                       f"--app={address}?play&scene={SCENE}&max={END}&report"]
        if os.geteuid() == 0:
            chrome_args.append("--no-sandbox")  # Chromium will not start as root otherwise
        chrome_log = open(os.path.join(scratch, "chromium.txt"), "w")
        chrome = spawn(chrome_args, env=dict(pulse_env, DISPLAY=display), stdout=chrome_log, stderr=chrome_log)
        procs.append(chrome)

        window, deadline = 0, time.monotonic() + 120
        while not window:
            if time.monotonic() > deadline or chrome.poll() is not None:
                raise SystemExit(f"no Chromium window on the display (exit {chrome.poll()}):\n" +
                                 open(chrome_log.name).read()[-3000:])
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "chromium"],
                                 env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout.split()
            window = int(ids[-1]) if ids else 0
            time.sleep(0.1)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=dict(os.environ, DISPLAY=display),
                                  capture_output=True, text=True).stdout
        width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))

        # The picture's place: where the page's pixels change once the show plays, along the
        # middle column over the last 40 looks; the page centres its 4:3 picture across.
        seen, looks, rect = [], [], None
        deadline = time.monotonic() + 300
        while not os.path.exists(report):
            if time.monotonic() > deadline or chrome.poll() is not None:
                raise SystemExit("the page did not finish its run")
            if rect is None:
                column = x.pixels(window, width // 2, 0, 1, height)
                if column:
                    looks.append(column[1::4])
                if len(looks) >= 40:
                    top, bottom = run_of_changes(looks[-40:])
                    # The picture fills the page but for its controls below: a smaller run is
                    # something else changing (the page before the show).
                    if bottom - top > height * 3 // 5:
                        w = min(width, (bottom - top) * 4 // 3)
                        rect = ((width - w) // 2, top, w, bottom - top)
                time.sleep(0.02)
                continue
            left, top, w, h = rect
            values = []
            for r in range(8):
                row = x.pixels(window, left, top + (2 * r + 1) * h // 16, w, 1)
                if row:
                    values.append(luma(row))
            if len(values) == 8:
                seen.append((time.monotonic_ns(), sum(values) / 8))
            time.sleep(0.001)
        stop(chrome)
        time.sleep(0.3)
        stop(parec)
        recorder.join()
        if rect is None or len(seen) < 500:
            raise SystemExit(f"the page's picture was not found ({len(seen)} looks, {len(looks)} of the middle column)")

        # Where the page's sound lies in the capture: the native run's WAV is the same sound.
        wav_file = os.path.join(scratch, "sound.wav")
        subprocess.run([launcher, "--headless", *args, "--wav", wav_file], capture_output=True)
        wav = open(wav_file, "rb").read()[44:]
        cap = bytes(captured)
        anchors = []
        t = start + 1.0
        while t < END - 0.5:
            j = int(t * RATE)
            block = wav[4 * j:4 * (j + 2048)]
            k = cap.find(block)
            while k >= 0 and k % 4:
                k = cap.find(block, k + 1)
            anchors.append((j, k // 4 if k >= 0 else -1))
            t += 0.25
        found = [a for a in anchors if a[1] >= 0]
        log(f"the page's sound found in the capture at {len(found)} of {len(anchors)} places")
        if len(found) < len(anchors) // 2:
            raise SystemExit("the page's sound is not in the capture")
        spans = [(a, b) for a, b in zip(anchors, anchors[1:])
                 if a[1] >= 0 and b[1] >= 0 and b[1] - a[1] == b[0] - a[0]]

        def heard_at(wall_ns):
            k = (wall_ns - start_ns[0]) * RATE / 1e9
            for (ja, ka), (_, kb) in spans:
                if ka <= k < kb:
                    return (ja + k - ka) / RATE
            return None

        times = [f[0] for f in frames]

        def luma_at(t):
            lo, hi = 0, len(times)
            while lo < hi:
                mid = (lo + hi) // 2
                if times[mid] <= t:
                    lo = mid + 1
                else:
                    hi = mid
            return frames[lo - 1][1] if lo else None

        # The brightness shown against that of the frame heard `offset` ms before: how far
        # from a straight line (1 - the correlation), where the page's picture and its border
        # scale and shift the frame's brightness.
        def mismatch(offset):
            pairs = []
            for wall, value in seen:
                t = heard_at(wall - offset * 1_000_000)
                want = luma_at(t) if t is not None else None
                if want is not None:
                    pairs.append((value, want))
            if len(pairs) < 500:
                return 2.0
            n = len(pairs)
            ma, mb = sum(p[0] for p in pairs) / n, sum(p[1] for p in pairs) / n
            sab = sum((a - ma) * (b - mb) for a, b in pairs)
            saa = sum((a - ma) ** 2 for a, _ in pairs)
            sbb = sum((b - mb) ** 2 for _, b in pairs)
            return 1 - sab / (saa * sbb) ** 0.5 if saa > 0 and sbb > 0 else 2.0

        costs = {}
        for offset in range(-300, 301, 5):
            costs[offset] = mismatch(offset)
        coarse = min(costs, key=costs.get)
        for offset in range(coarse - 5, coarse + 6):
            costs[offset] = mismatch(offset)
        best = min(costs, key=costs.get)
        typical = sorted(costs.values())[len(costs) // 2]
        log(f"the page's pictures go up {best} ms after their sound as heard ({len(seen)} looks at the page, "
            f"its picture at {rect[2]}x{rect[3]}; 1 - correlation {costs[best]:.3f} there, {typical:.3f} at a "
            f"typical offset)")
        ok = costs[best] < typical / 3 and abs(best) <= LIMIT_MS
        log(("ok   " if ok else "FAIL ") + f"the page's picture within {LIMIT_MS} ms of its sound")
        return 0 if ok else 1
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(sound_dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
