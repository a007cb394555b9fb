#!/usr/bin/env python3
"""The web page in headless Chromium against the native launcher.

Builds the page (Emscripten) and an optimised native launcher, writes the page as a static folder
(web/bundle.sh, as scripts/web.sh --bundle does), serves it with python3 -m http.server on
127.0.0.1 (the page posts its reports to web/serve.py on another port) and loads it in headless
Chromium:
  - the whole show with music and without: the page's frame log equals the native one line for
    line, and its frames at the moments of tests/goldens.txt equal the goldens;
  - ?until=SECONDS&hash&shot at a graphics and a text-mode moment: the hash written into the page
    is that frame's, and the page's screenshot equals the native --screenshot pixel for pixel;
    and one moment read with --dump-dom;
  - ?t=SECONDS with music and without: the page lands on the native frame at that moment, and
    with music its sound from there equals the native WAV's;
  - the folder refers to nothing outside itself, serves its icon, and opened as a file says how
    to serve it;
  - bad address options and files that are not the data file: the page says why.
It prints the unpaced speed of the page and of the native launcher over the whole show.

usage: web_page_test.py [--speed | --realtime] SOURCE_DIR WORK_DIR DATA_DIR
--speed measures instead the unpaced speed, the fastest of KV_BENCH_RUNS (default 3) runs on
each side, with music and without. --realtime measures how much of a core the page takes while
it plays in real time, and how much tests/web/reference.html takes (a canvas changed as often and
silent sound: the part of the figure that is the browser's own), KV_BENCH_RUNS times each at
800x600 and 1920x1080 (KV_WEB_SIZES, e.g. "800x600"), with Chromium pinned to the four idlest cores.
Exit 77 (skipped) when emscripten or chromium is not installed.
"""
import base64
import json
import os
import re
import resource
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave
import zlib

SKIP = 77


def log(msg):
    print(msg, flush=True)


def run(cmd, ok=(0,), **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode not in ok:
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


def free_port_server(cmd, pattern):
    """Starts a server that prints its address; returns (process, address)."""
    server = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    line = server.stdout.readline()
    m = re.search(pattern, line)
    if not m:
        stop(server)
        raise SystemExit(f"the server did not start: {' '.join(cmd)}: {line.strip()}")
    return server, m.group(1)


def build_page(source, work, env, jobs):
    """Builds (or brings up to date) the page in WORK/web with Emscripten; returns that folder."""
    web = os.path.join(work, "web")
    run(["emcmake", "cmake", "-S", source, "-B", web, "-DCMAKE_BUILD_TYPE=Release"], env=env)
    run(["cmake", "--build", web, "-j", jobs], env=env)
    return web


def stop(p):
    if p and p.poll() is None:
        os.killpg(p.pid, signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


class Page:
    """Serves a folder with a plain static server (python3 -m http.server) and loads pages from it
    in headless Chromium, one report per load; the reports go to web/serve.py on another port."""

    def __init__(self, source, site, work, browser):
        self.source, self.site, self.work, self.browser = source, site, work, browser
        self.report = os.path.join(work, "report.json")
        self.server, port = free_port_server(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site],
            r"port (\d+)")
        self.address = f"http://127.0.0.1:{port}/"

    def close(self):
        stop(self.server)

    def chromium(self, profile, size=None):
        args = (["taskset", "-c", ",".join(map(str, page_cpus))] if page_cpus else []) + [self.browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", "--autoplay-policy=no-user-gesture-required", f"--user-data-dir={profile}"]
        if size:
            args.append(f"--window-size={size[0]},{size[1]}")
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium will not start as root otherwise
        return args

    def dump_dom(self, url, budget_ms=30000):
        """The page's DOM after `budget_ms` of Chromium's virtual time."""
        profile = tempfile.mkdtemp(prefix="kv-chromium-", dir=self.work)
        try:
            r = subprocess.run(self.chromium(profile) + [f"--virtual-time-budget={budget_ms}", "--dump-dom", url],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=300)
            return r.stdout
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    def load(self, query, timeout=600, watch=None, path="", size=None):
        """The page's report; with the run's CPU time in it (run_cpu_s, seconds of the busiest
        thread between the page's start and end marks) when the page marks an unpaced run."""
        log(f"     loading {path}?{query}")
        marks_file = self.report + ".marks"
        for f in (self.report, marks_file):
            if os.path.exists(f):
                os.remove(f)
        marks = []  # per-thread CPU times at each mark
        receiver, receiver_address = free_port_server(
            [sys.executable, os.path.join(self.source, "web", "serve.py"), self.work, "--port", "0",
             "--report", self.report], r"serving (\S+)")
        profile = tempfile.mkdtemp(prefix="kv-chromium-", dir=self.work)
        browser = None
        try:
            query = re.sub(r"(^|&)report(&|$)", lambda m: f"{m[1]}report={receiver_address}report{m[2]}", query)
            browser = subprocess.Popen(self.chromium(profile, size) + [self.address + path + "?" + query],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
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
            stop(browser)
            stop(receiver)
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


def cpu_share(page, query, settle, path="", size=None):
    """Loads a page and measures the browser's CPU use from `settle` seconds after the start to
    the page's report: the report, the seconds measured and the % of one core by (process, thread)."""
    samples = []

    def watch(group, final=False):
        now = time.monotonic()
        if final or not samples or now - samples[-1][0] >= 0.5:
            samples.append((now, thread_cpu_seconds(group), thread_names(group)))

    start = time.monotonic()
    r = page.load(query, timeout=900, watch=watch, path=path, size=size)
    steady = [s for s in samples if s[0] - start >= settle]
    (t0, c0, _), (t1, c1, names) = steady[0], steady[-1]
    share = {}
    for tid, c in c1.items():
        key = names.get(tid, ("?", "?"))
        share[key] = share.get(key, 0) + (c - c0.get(tid, 0)) / (t1 - t0) * 100
    return r, t1 - t0, share


def idlest_cpus(n):
    """The n CPUs this process may use that were idlest over the last half second."""
    def idle():
        out = {}
        with open("/proc/stat") as f:
            for line in f:
                p = line.split()
                if p[0].startswith("cpu") and p[0] != "cpu":
                    out[int(p[0][3:])] = int(p[4]) + int(p[5])
        return out
    a = idle()
    time.sleep(0.5)
    b = idle()
    allowed = sorted(os.sched_getaffinity(0))
    return sorted(sorted(allowed, key=lambda c: b.get(c, 0) - a.get(c, 0), reverse=True)[:n])


def conditions():
    load = os.getloadavg()
    return (f"load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores "
            f"(Chromium pinned to {len(page_cpus) if page_cpus else 'all'} of them)")


page_cpus = None  # the CPUs Chromium runs on (the realtime measurement pins it)


def measure_realtime(page, launcher, data_dir, work, runs, seconds):
    """Plays the show in real time (from 60 s, with sound) and the reference page one after the
    other, `runs` times at each window size, with Chromium pinned to four of the idlest cores:
    the browser's CPU use for each, by thread, and the page's own share over the reference's. The
    reference changes its picture as often as the show does over the span measured."""
    global page_cpus
    settle = 6
    frames_file = os.path.join(work, "realtime-frames.txt")
    run([launcher, "--headless", "--data-dir", data_dir, "--keys", "2", "--frame-log", frames_file,
         "--max-seconds", str(60 + settle + seconds + 1)], ok=(124,))
    with open(frames_file) as f:
        frames = parse_frames(f.read())
    span = [h for t, h in frames if (60 + settle) * 1e6 <= t < (60 + settle + seconds) * 1e6]
    pictures = sum(1 for a, b in zip(span, span[1:]) if a != b) / seconds
    log(f"the show changes its picture {pictures:.1f} times a second from {60 + settle} s to "
        f"{60 + settle + seconds} s; the reference page as often")
    sizes = os.environ.get("KV_WEB_SIZES", "800x600 1920x1080").split()
    for size in (tuple(int(x) for x in s.split("x")) for s in sizes):
        shows, refs, by_thread = [], [], {}
        for i in range(runs):
            page_cpus = idlest_cpus(4)
            log(f"{size[0]}x{size[1]}, run {i + 1} of {runs}: {conditions()}, CPUs {page_cpus}")
            r, span, share = cpu_share(page, f"t=60&play&max={60 + settle + seconds}&report", settle, size=size)
            frames = r.get("sound_frames") or {}
            ref, ref_span, ref_share = cpu_share(page, f"seconds={settle + seconds}&pictures={pictures:.1f}&report",
                                                 settle,
                                                 path="reference.html", size=size)
            shows.append(sum(share.values()))
            refs.append(sum(ref_share.values()))
            log(f"  the show: {shows[-1]:.1f} % of one core over {span:.0f} s (sound: {r.get('sound')}, "
                f"{frames.get('received', 0)} sound frames of which {frames.get('late', 0)} too late to play; "
                f"exit code {r.get('code')}); the reference page: {refs[-1]:.1f} % over {ref_span:.0f} s "
                f"(sound: {ref.get('sound')})")
            for key in set(share) | set(ref_share):
                a, b = by_thread.get(key, (0, 0))
                by_thread[key] = (a + share.get(key, 0) / runs, b + ref_share.get(key, 0) / runs)
        show, ref = statistics.median(shows), statistics.median(refs)
        log(f"{size[0]}x{size[1]}: the show {min(shows):.1f}-{max(shows):.1f} % (median {show:.1f}), the reference "
            f"page {min(refs):.1f}-{max(refs):.1f} % (median {ref:.1f}): the page's own share {show - ref:.1f} points "
            f"(pairs: {', '.join(f'{a - b:.1f}' for a, b in zip(shows, refs))})")
        log("    show  reference  thread (mean of the runs)")
        for key, (a, b) in sorted(by_thread.items(), key=lambda kv: -kv[1][0]):
            if a >= 0.1 or b >= 0.1:
                log(f"  {a:5.1f} %  {b:5.1f} %  {key[0]}: {key[1]}")
    page_cpus = None


def measure_speed(page, launcher, data_dir, work, runs):
    """The whole show unpaced on both sides, with music and without, both doing the same work:
    neither mixes the sound nobody hears, both render, hash and log every frame. The fastest of
    `runs` runs of each, by wall and by CPU time."""
    log(conditions())
    frame_log = os.path.join(work, "speed-frames.txt")
    for keys, label in (("2", "with music"), ("enter", "without music")):
        native, web = [], []
        for _ in range(runs):
            t, cpu = time.monotonic(), resource.getrusage(resource.RUSAGE_CHILDREN)
            run([launcher, "--headless", "--data-dir", data_dir, "--keys", keys, "--frame-log", frame_log])
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            native.append((time.monotonic() - t, after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime))
            r = page.load(f"until=100000&keys={keys}&log&report")
            web.append((r["wall_ms"] / 1000, r.get("run_cpu_s") or float("nan"), r.get("seconds") or 0))
        nw, nc = min(w for w, _ in native), min(c for _, c in native)
        pw, pc = min(w for w, _, _ in web), min(c for _, c, _ in web)
        emulated = web[0][2]
        log(f"speed {label} (fastest of {runs}): page {emulated / pw:.1f}x real time ({pw:.2f} s, {pc:.2f} s CPU), "
            f"native {emulated / nw:.1f}x ({nw:.2f} s, {nc:.2f} s CPU): {nw / pw:.2f} of native by wall time, "
            f"{nc / pc:.2f} by CPU time; all runs, page/native wall: "
            f"{', '.join(f'{a:.2f}/{b:.2f}' for (a, _, _), (b, _) in zip(web, native))}")
    log(conditions())


def check_sound(check, query, tapped, wav, at_us):
    """The sound the page played from a moment against the native WAV of a whole run."""
    with wave.open(wav) as w:
        rate = w.getframerate()
        first = at_us * rate // 1_000_000
        w.setpos(first)
        want = w.readframes(w.getnframes())
    got = base64.b64decode(tapped.get("data", ""))
    n = min(len(got), len(want)) // 2
    a, b = struct.unpack(f"<{n}h", got[:2 * n]), struct.unpack(f"<{n}h", want[:2 * n])
    differ = [i for i in range(n) if a[i] != b[i]]
    worst = max((abs(a[i] - b[i]) for i in differ), default=0)
    check(tapped.get("first") == first and n >= 2 * rate and not differ,
          f"{query}: the page's sound from sound frame {tapped.get('first')} (the moment's is {first}), "
          f"{n // 2} frames: {len(differ)} samples differ from the native WAV's (by at most {worst})")


def main():
    modes = [a for a in sys.argv[1:] if a in ("--realtime", "--speed")]
    mode = modes[0][2:] if modes else "test"
    argv = [a for a in sys.argv[1:] if a not in ("--realtime", "--speed")]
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
    native = os.path.join(work, "native")
    t0 = time.monotonic()
    web = build_page(source, work, env, jobs)
    t1 = time.monotonic()
    run(["cmake", "-S", source, "-B", native, "-DCMAKE_BUILD_TYPE=Release", "-DKV_TESTS=OFF", "-DKV_DATAGEN=OFF"])
    run(["cmake", "--build", native, "-j", jobs, "--target", "kelvoran"])
    t2 = time.monotonic()
    log(f"built the page in {t1 - t0:.0f} s and the native launcher in {t2 - t1:.0f} s")
    # The page as a static folder (scripts/web.sh --bundle), with the files the checks need beside it.
    site = os.path.join(work, "bundle")
    shutil.rmtree(site, ignore_errors=True)
    shutil.copyfile(os.path.join(data_dir, "kelvoran.dat"), os.path.join(web, "site", "kelvoran.dat"))
    run([os.path.join(source, "web", "bundle.sh"), web, site])
    dat = os.path.join(data_dir, "kelvoran.dat")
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
    try:
        return checks(page, source, work, data_dir, launcher, mode)
    finally:
        page.close()


def checks(page, source, work, data_dir, launcher, mode):
    runs = int(os.environ.get("KV_BENCH_RUNS", "3"))
    if mode == "realtime":
        measure_realtime(page, launcher, data_dir, work, runs, 30)
        return 0
    if mode == "speed":
        measure_speed(page, launcher, data_dir, work, runs)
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

    with open(native_logs["2"]) as f:
        with_music = parse_frames(f.read())
    with open(native_logs["enter"]) as f:
        without_music = parse_frames(f.read())

    # The documented way to read a moment's hash without the test's report: --dump-dom.
    dom = page.dump_dom(page.address + "?until=150.5&hash")
    m = re.search(r'<output id="hash">([0-9a-f]+)</output>', dom)
    want = hash_at(with_music, micros("150.5"))
    check(m and m[1] == want, f"--dump-dom of until=150.5&hash: the page shows frame {m[1] if m else None}, "
          f"the native {want}")

    # Links to moments: the run goes ahead unheard and lands on the frame and the sound a whole run
    # has there.
    wav = os.path.join(work, "native.wav")
    run([launcher, "--headless", "--data-dir", data_dir, "--keys", "2", "--wav", wav, "--max-seconds", "206"], ok=(124,))
    for query, frames, seconds in (("t=200", with_music, "200"), ("t=123.456&keys=enter", without_music, "123.456")):
        r = page.load(f"{query}&play&max={float(seconds) + 1.5}&hash&report")
        want = hash_at(frames, micros(seconds))
        got = (r.get("first") or {}).get("hash")
        check(got == want and r.get("dom_hash") == want and r.get("code") == 124,
              f"{query}: the page lands on frame {got} (in the page {r.get('dom_hash')}), the native {want} "
              f"(exit code {r.get('code')})")
        if "keys" not in query:
            check_sound(check, query, r.get("tapped") or {}, wav, micros(seconds))

    # The folder refers to nothing outside itself, has its icon, and opened as a file says to serve it.
    with open(os.path.join(page.site, "index.html")) as f:
        index = f.read()
    outside = re.findall(r'(?:src|href)="((?:/|[a-z]+:)[^"]*)"', index)
    with urllib.request.urlopen(page.address + "favicon.svg") as icon:
        icon_type = icon.headers.get("Content-Type")
    check(not outside and icon_type == "image/svg+xml",
          f"the folder's page links only beside itself ({outside or 'nothing else'}) and serves its icon ({icon_type})")
    dom = page.dump_dom("file://" + os.path.join(page.site, "index.html"), 3000)
    check("python3 -m http.server" in dom, "index.html opened as a file says to serve the folder and how")

    # Bad address options and files that are not the show's data file: the page says why and does
    # not start (or, for a moment after the show's end, says so once it is there).
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    nowhere = f"http://127.0.0.1:{closed.getsockname()[1]}/kelvoran.dat"
    closed.close()
    for query, says, code in (
            ("scene=99", 'scene=99: want a scene number from 1 to 21, got "99"', None),
            ("scene=abc", 'scene=abc: want a scene number from 1 to 21, got "abc"', None),
            ("until=abc", 'until=abc: want a number of seconds of the show', None),
            ("t=-3", 't=-3: want a number of seconds of the show', None),
            ("max=0", 'max=0: want a positive number of seconds', None),
            ("keys=zz", 'keys=zz: unknown key', None),
            ("keys=enter%0A--max-seconds%0A1", 'keys="enter\\n--max-seconds\\n1": want one line, got a line break', None),
            ("t=5&until=9", 't and until: each says where the show starts or stops; give one of them', None),
            ("data=", 'data=: want the address of a data file', None),
            ("data=half.dat", "half.dat is not the show's data file: file ends at", None),
            ("data=notes.dat", "notes.dat is not the show's data file", None),
            ("data=missing.dat", "missing.dat was not found at", None),
            (f"data={nowhere}", f"kelvoran.dat could not be fetched from {nowhere}: no server answered there", None),
            ("t=100000&play", "The show ends at", 0)):
        r = page.load(f"{query}&report", timeout=300)
        message = r.get("message") or ""
        check(says in message and r.get("code") == code,
              f"{query}: the page says \"{message.strip() or r}\" (exit code {r.get('code')})")

    log(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
