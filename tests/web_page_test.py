#!/usr/bin/env python3
"""The web page in headless Chromium against the native launcher.

Builds the page (Emscripten) and an optimised native launcher, serves the page on 127.0.0.1 and
loads it in headless Chromium:
  - the whole show with music and without: the page's frame log equals the native one line for
    line, and its frames at the moments of tests/goldens.txt equal the goldens;
  - ?until=SECONDS&hash&shot at a graphics and a text-mode moment: the hash written into the page
    is that frame's, and the page's screenshot equals the native --screenshot pixel for pixel;
  - a data file that is not one, and none at all: the page says so and does not start.
It prints the unpaced speed of the page and of the native launcher over the whole show.

usage: web_page_test.py [--realtime] SOURCE_DIR WORK_DIR DATA_DIR
--realtime measures instead how much of a core the page takes while it plays in real time, and
how much tests/web/reference.html takes (a canvas changed as often and silent sound: the part of
the figure that is the browser's own).
Exit 77 (skipped) when emscripten or chromium is not installed.
"""
import base64
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77


def log(msg):
    print(msg, flush=True)


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise SystemExit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stdout[-4000:]}")
    return r.stdout


def chromium_path():
    for name in (os.environ.get("KV_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


# ---- PNG (8-bit RGB or RGBA, not interlaced) ----
def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"unsupported PNG (depth {depth}, colour {colour}, interlace {interlace})")
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    rgb = bytearray()
    for line in rows:
        if bpp == 3:
            rgb += line
        else:
            for i in range(0, len(line), 4):
                rgb += line[i:i + 3]
    return width, height, bytes(rgb)


# ---- The goldens: NAME+SECONDS moments resolved as the Goldens test does ----
def micros(seconds):
    whole, _, frac = seconds.partition(".")
    return int(whole) * 1_000_000 + int((frac + "000000")[:6])


def parse_frames(text):
    out = []
    for line in text.splitlines():
        t, _mode, h = line.split()
        out.append((micros(t), h))
    return out


def parse_scenes(text):
    return [(name, micros(t)) for t, name in (line.split() for line in text.splitlines() if line.strip())]


def moment_time(scenes, end_us, moment):
    name, _, offset = moment.partition("+")
    start, nxt = None, end_us
    if name == "End":
        start, nxt = end_us, end_us + 1
    elif name == "Start":
        start, nxt = 0, (scenes[0][1] if scenes else end_us)
    for i, (n, t) in enumerate(scenes):
        if start is None and n == name:
            start = t
            if i + 1 < len(scenes):
                nxt = scenes[i + 1][1]
    if start is None:
        return None
    at = start + micros(offset)
    return at if at < nxt else None


def hash_at(frames, at):
    h = "before-the-first-frame"
    for t, fh in frames:
        if t > at:
            break
        h = fh
    return h


def goldens(source):
    out = []
    with open(os.path.join(source, "tests", "goldens.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#") and "+" in fields[0] and len(fields) >= 3:
                out.append((fields[0], fields[1], fields[2]))
    return out


class Page:
    """Serves a folder and loads pages from it in headless Chromium, one report per load."""

    def __init__(self, source, site, work, browser):
        self.source, self.site, self.work, self.browser = source, site, work, browser
        self.report = os.path.join(work, "report.json")

    def load(self, query, timeout=600, watch=None, path=""):
        """The page's report; with the run's CPU time in it (run_cpu_s, seconds of the busiest
        thread between the page's start and end marks) when the page marks an unpaced run."""
        log(f"     loading ?{query}")
        marks_file = self.report + ".marks"
        for f in (self.report, marks_file):
            if os.path.exists(f):
                os.remove(f)
        marks = []  # per-thread CPU times at each mark
        server = subprocess.Popen(
            [sys.executable, os.path.join(self.source, "web", "serve.py"), self.site, "--port", "0",
             "--report", self.report],
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        profile = tempfile.mkdtemp(prefix="kv-chromium-", dir=self.work)
        browser = None
        try:
            address = server.stdout.readline().split()[1]
            args = [self.browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                    f"--user-data-dir={profile}"]
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                args.append("--no-sandbox")  # Chromium will not start as root otherwise
            browser = subprocess.Popen(args + [address + path + "?" + query], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + timeout
            while not os.path.exists(self.report):
                if time.monotonic() > deadline:
                    raise SystemExit(f"no report from the page within {timeout} s: ?{query}")
                if browser.poll() is not None:
                    raise SystemExit(f"chromium exited ({browser.returncode}) before the page reported: ?{query}")
                if watch:
                    watch(browser.pid)
                if os.path.exists(marks_file):
                    with open(marks_file) as f:
                        seen = len(f.read().splitlines())
                    while len(marks) < seen:
                        marks.append(thread_cpu_seconds(browser.pid))
                time.sleep(0.02)
            if watch:
                watch(browser.pid, final=True)
            with open(self.report) as f:
                r = json.load(f)
            if len(marks) >= 2:
                start, end = marks[0], marks[1]
                r["run_cpu_s"] = max(c - start.get(t, 0) for t, c in end.items())
            return r
        finally:
            for p in (browser, server):
                if p and p.poll() is None:
                    os.killpg(p.pid, signal.SIGTERM)
                    try:
                        p.wait(10)
                    except subprocess.TimeoutExpired:
                        os.killpg(p.pid, signal.SIGKILL)
                        p.wait()
            shutil.rmtree(profile, ignore_errors=True)


def group_processes(group):
    """The process ids of a process group, as strings."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[2]) == group:
                    yield pid
        except OSError:
            continue


def thread_cpu_seconds(group):
    """CPU time (user + system) of every thread of a process group, by thread id."""
    out, tick = {}, os.sysconf("SC_CLK_TCK")
    for pid in group_processes(group):
        try:
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                out[int(tid)] = (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            continue
    return out


def thread_names(group):
    """(process kind, thread name) of every thread of Chromium's process group, by thread id."""
    out = {}
    for pid in group_processes(group):
        try:
            with open(f"/proc/{pid}/cmdline") as f:
                cmd = f.read()
            kind = ("page" if "--renderer-client-id" in cmd else "gpu" if "--gpu-preferences" in cmd
                    else "browser" if int(pid) == group else "utility")
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    out[int(tid)] = (kind, f.read().strip())
        except OSError:
            continue
    return out


def cpu_share(page, query, settle, path=""):
    """Loads a page and measures the browser's CPU use from `settle` seconds after the start to
    the page's report: the report, the seconds measured and the % of one core by (process, thread)."""
    samples = []

    def watch(group, final=False):
        now = time.monotonic()
        if final or not samples or now - samples[-1][0] >= 0.5:
            samples.append((now, thread_cpu_seconds(group), thread_names(group)))

    start = time.monotonic()
    r = page.load(query, timeout=900, watch=watch, path=path)
    steady = [s for s in samples if s[0] - start >= settle]
    (t0, c0, _), (t1, c1, names) = steady[0], steady[-1]
    share = {}
    for tid, c in c1.items():
        key = names.get(tid, ("?", "?"))
        share[key] = share.get(key, 0) + (c - c0.get(tid, 0)) / (t1 - t0) * 100
    return r, t1 - t0, share


def measure_realtime(page, scene, until):
    """Plays from a scene to an emulated time in real time; the browser's CPU use while it plays,
    in all and by thread, and that of the reference page (the browser's own share)."""
    # From 12 s on: the module compiled and the run-ahead to the scene done.
    r, span, share = cpu_share(page, f"play&scene={scene}&max={until}&report", 12)
    frames = r.get("sound_frames") or {}
    log(f"realtime from scene {scene} to {until} s (sound: {r.get('sound')}, {frames.get('received', 0)} sound "
        f"frames of which {frames.get('late', 0)} too late to play; exit code {r.get('code')}): "
        f"{sum(share.values()):.1f} % of one core over {span:.0f} s (all of Chromium's processes)")
    ref, ref_span, ref_share = cpu_share(page, "seconds=25", 5, path="reference.html")
    log(f"the reference page (a 320x200 canvas changed 40 times a second and silence, sound: {ref.get('sound')}): "
        f"{sum(ref_share.values()):.1f} % over {ref_span:.0f} s")
    log("    show  reference  thread")
    for key in sorted(set(share) | set(ref_share), key=lambda k: -share.get(k, 0)):
        if share.get(key, 0) >= 0.1 or ref_share.get(key, 0) >= 0.1:
            log(f"  {share.get(key, 0):5.1f} %  {ref_share.get(key, 0):5.1f} %  {key[0]}: {key[1]}")


def main():
    realtime = "--realtime" in sys.argv
    argv = [a for a in sys.argv[1:] if a != "--realtime"]
    if len(argv) != 3:
        raise SystemExit(__doc__)
    source, work, data_dir = (os.path.abspath(a) for a in argv)
    browser = chromium_path()
    missing = [n for n, ok in (("emscripten (emcc)", shutil.which("emcc")), ("chromium", browser)) if not ok]
    if missing:
        log(f"SKIPPED: {' and '.join(missing)} not installed (scripts/deps.sh installs them)")
        return SKIP
    jobs = os.environ.get("KV_JOBS", str(len(os.sched_getaffinity(0))))
    os.makedirs(work, exist_ok=True)

    # The page, and a native launcher built the same way the release is, for the speed.
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    web = os.path.join(work, "web")
    native = os.path.join(work, "native")
    t0 = time.monotonic()
    run(["emcmake", "cmake", "-S", source, "-B", web, "-DCMAKE_BUILD_TYPE=Release"], env=env)
    run(["cmake", "--build", web, "-j", jobs], env=env)
    t1 = time.monotonic()
    run(["cmake", "-S", source, "-B", native, "-DCMAKE_BUILD_TYPE=Release", "-DKV_TESTS=OFF", "-DKV_DATAGEN=OFF"])
    run(["cmake", "--build", native, "-j", jobs, "--target", "kelvoran"])
    t2 = time.monotonic()
    log(f"built the page in {t1 - t0:.0f} s and the native launcher in {t2 - t1:.0f} s")
    site = os.path.join(web, "site")
    dat = os.path.join(data_dir, "kelvoran.dat")
    shutil.copyfile(dat, os.path.join(site, "kelvoran.dat"))
    # Files that are not the show's data file: the real one cut in half, and a text file.
    with open(dat, "rb") as f:
        whole = f.read()
    with open(os.path.join(site, "half.dat"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    with open(os.path.join(site, "notes.dat"), "w") as f:
        f.write("not the show's data\n")
    shutil.copyfile(os.path.join(source, "tests", "web", "reference.html"), os.path.join(site, "reference.html"))
    launcher = os.path.join(native, "kelvoran")
    page = Page(source, site, work, browser)
    if realtime:
        measure_realtime(page, 8, 160)
        return 0
    failures = []

    def check(ok, what):
        log(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # The whole show, with music (the prompt answered with the card's digit) and without.
    pinned = goldens(source)
    native_logs = {}
    for music, keys in ((True, "2"), (False, "enter")):
        label = "with music" if music else "without music"
        frames_file = native_logs[keys] = os.path.join(work, f"native-frames-{keys}.txt")
        t, cpu = time.monotonic(), resource.getrusage(resource.RUSAGE_CHILDREN)
        run([launcher, "--headless", "--data-dir", data_dir, "--keys", keys, "--frame-log", frames_file])
        native_s = time.monotonic() - t
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        native_cpu = after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime
        r = page.load(f"until=100000&keys={keys}&log&report")
        with open(frames_file) as f:
            native_frames = f.read()
        check(r.get("code") == 0, f"{label}: the page played the whole show (exit code {r.get('code')})")
        page_lines, native_lines = r["frames"].splitlines(), native_frames.splitlines()
        first_diff = next((i for i, (a, b) in enumerate(zip(page_lines, native_lines)) if a != b), None)
        check(page_lines == native_lines,
              f"{label}: the page's {len(page_lines)} frames equal the native {len(native_lines)}" +
              ("" if first_diff is None else f" (first difference: '{page_lines[first_diff]}' vs '{native_lines[first_diff]}')"))
        frames, scenes = parse_frames(r["frames"]), parse_scenes(r["scenes"])
        end = frames[-1][0] if frames else 0
        wrong = []
        for moment, with_music, without in pinned:
            at = moment_time(scenes, end, moment)
            got = hash_at(frames, at) if at is not None else "no-such-moment"
            want = with_music if music else without
            if got != want:
                wrong.append(f"{moment}: {got} where the golden is {want}")
        check(pinned and not wrong, f"{label}: the page's frames at the {len(pinned)} moments of tests/goldens.txt"
              + ("" if not wrong else ":\n      " + "\n      ".join(wrong)))
        # Reported, not checked. The CPU times (the page's run thread between its marks, the whole
        # native process) are steadier than wall times on a loaded machine.
        emulated, page_s, page_cpu = end / 1e6, r["wall_ms"] / 1000, r.get("run_cpu_s")
        log(f"speed {label}: page {emulated / page_s:.1f}x real time ({page_s:.2f} s, "
            f"{page_cpu if page_cpu is not None else float('nan'):.2f} s CPU), native {emulated / native_s:.1f}x "
            f"({native_s:.2f} s, {native_cpu:.2f} s CPU): the page runs at {native_s / page_s:.2f} of native speed "
            f"by wall time, {native_cpu / page_cpu if page_cpu else float('nan'):.2f} by CPU time")

    # Single moments: the hash in the page and the screenshot against the native --screenshot.
    for seconds in ("66.000", "1.000"):
        png = os.path.join(work, f"native-{seconds}.png")
        r = subprocess.run([launcher, "--headless", "--data-dir", data_dir, "--keys", "2",
                            "--screenshot", f"{seconds}:{png}", "--max-seconds", str(float(seconds) + 0.1)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode not in (0, 124) or not os.path.exists(png):
            raise SystemExit(f"native screenshot at {seconds} s failed:\n{r.stdout}")
        with open(native_logs["2"]) as f:
            want_hash = hash_at(parse_frames(f.read()), micros(seconds))
        r = page.load(f"until={seconds}&hash&shot&report")
        check(r.get("hash") == want_hash and r.get("dom_hash") == want_hash,
              f"until={seconds}: the page shows frame {r.get('dom_hash')}, the native {want_hash}")
        prefix = "data:image/png;base64,"
        shot = r.get("shot") or ""
        got = read_png(base64.b64decode(shot[len(prefix):])) if shot.startswith(prefix) else (0, 0, b"")
        with open(png, "rb") as f:
            want = read_png(f.read())
        same = got == want
        detail = f"{got[0]}x{got[1]} vs {want[0]}x{want[1]}"
        if not same and got[:2] == want[:2]:
            differ = sum(1 for i in range(0, len(want[2]), 3) if got[2][i:i + 3] != want[2][i:i + 3])
            detail += f", {differ} pixels differ"
        check(same, f"until={seconds}: the page's screenshot equals the native --screenshot ({detail})")

    # Files that are not the show's data file, and none at all: the page says so and stays put.
    for name, says in (("half.dat", "is not the show's data file"), ("notes.dat", "is not the show's data file"),
                       ("missing.dat", "was not found")):
        r = page.load(f"data={name}&report", timeout=120)
        message = r.get("message") or ""
        check(says in message and r.get("code") is None,
              f"{name}: the page says \"{message.splitlines()[0] if message else r}\"")

    log(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
