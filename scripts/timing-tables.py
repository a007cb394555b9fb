#!/usr/bin/env python3
"""Prints the timing tables of docs/timing.md from unpaced runs of the show: one headless run with
music on each cost profile, measured from its frame log and scene log. The show is deterministic
on the unpaced clock, so the tables are too, and the test command checks that docs/timing.md holds
exactly this output (between its "timing-tables" markers).

Usage: scripts/timing-tables.py KELVORAN DATA_DIR [--check DOC]
  --check DOC  compare with the tables in DOC instead of printing; exit 1 with a diff when they differ
"""
import difflib
import os
import subprocess
import sys
import tempfile

BEGIN = "<!-- timing-tables: made by scripts/timing-tables.py; do not edit by hand -->"
END = "<!-- end of timing-tables -->"
FRAME_S = 1 / 70.086  # one refresh of mode 13h
TICK_S = 0.02


def micros(seconds):
    whole, _, frac = seconds.partition(".")
    return int(whole) * 1_000_000 + int((frac + "000000")[:6])


class Run:
    """One headless run: frames as (time in us, mode, hash), parts as name -> (start, next)."""

    def __init__(self, kelvoran, data_dir, profile, work):
        frames, scenes = os.path.join(work, profile + ".frames"), os.path.join(work, profile + ".scenes")
        try:
            r = subprocess.run([kelvoran, "--headless", "--data-dir", data_dir, "--profile", profile, "--keys", "2",
                                "--frame-log", frames, "--scene-log", scenes], capture_output=True, text=True)
        except OSError as e:
            sys.exit(f"timing-tables: cannot run {kelvoran}: {e.strerror}")
        if r.returncode != 0:
            sys.exit(f"timing-tables: the run on profile {profile} failed:\n{r.stdout}{r.stderr}")
        with open(frames) as f:
            self.frames = [(micros(t), m, h) for t, m, h in (line.split() for line in f)]
        with open(scenes) as f:
            log = [(name, micros(t)) for t, name in (line.split() for line in f if line.strip())]
        self.end = self.frames[-1][0]
        self.order = ["Start"] + [n for n, _ in log]
        starts = [0] + [t for _, t in log]
        nexts = starts[1:] + [self.end + 1]
        self.parts = {n: (s, e) for n, s, e in zip(self.order, starts, nexts)}

    def of(self, part):
        s, e = self.parts[part]
        return [f for f in self.frames if s <= f[0] < e]

    def seconds(self, part):
        s, e = self.parts[part]
        return (min(e, self.end) - s) / 1e6


def stretches(frames):
    """(first index, length) of every run of identical frames."""
    out, i = [], 0
    while i < len(frames):
        j = i
        while j < len(frames) and frames[j][2] == frames[i][2]:
            j += 1
        out.append((i, j - i))
        i = j
    return out


def caption_fade_levels(run):
    """Title cards: after each caption's hold, the distinct frames from the caption as held to black."""
    f = run.of("TitleCards")
    black = f[-1][2]
    out = []
    for h, n in stretches(f):
        if n < 60 or f[h][2] == black:
            continue
        i = h
        while i < len(f) and f[i][2] == f[h][2]:
            i += 1
        while i < len(f) and f[i][2] != f[h][2]:
            i += 1
        levels = 0
        while i + 1 < len(f) and f[i][2] != black:
            levels += f[i + 1][2] != f[i][2]
            i += 1
        out.append(levels)
    return out


def grey_flashes(run):
    """Donuts, its closing 260 ticks and the frame before: the stretches of the frame shown less often
    there than the black (the grey), in frames."""
    f = run.of("Donuts")
    f = [x for x in f if x[0] >= f[-1][0] - 5_210_000]
    count = {}
    for x in f:
        count[x[2]] = count.get(x[2], 0) + 1
    ranked = sorted(count, key=lambda h: (-count[h], h))
    if len(ranked) < 2:
        return []
    grey = ranked[1]
    return [n for i, n in stretches(f) if f[i][2] == grey]


def colour_cycled(run):
    """After the stripes' hold: the pictures shown (stretches) and the longest in frames."""
    f = run.of("ColourCycledPictures")
    s = stretches(f)
    first = next(k for k, (i, n) in enumerate(s) if n >= 30)
    rest = s[first + 1:]
    return len(rest), max(n for _, n in rest)


def scrolling_picture(run):
    """The fade-in (from the first frame after the black to the first of the full picture's hold:
    frames spanned and distinct frames) and the scroll (per 30-tick cycle, the frames that move)."""
    f = run.of("ScrollingPicture")
    s = stretches(f)
    hold = next(k for k, (i, n) in enumerate(s) if k > 0 and n >= 20)
    black = max(k for k in range(hold) if s[k][1] >= 3)
    fade = s[black + 1:hold + 1]
    fade_frames = s[hold][0] - s[black + 1][0] + 1
    scroll = s[hold + 1:]
    moving = sum(1 for _, n in scroll)
    total = sum(n for _, n in scroll)
    cycles = len([1 for _, n in scroll if n >= 10])
    return fade_frames, len(fade), moving, total, cycles


def single_runs(run, part):
    """The runs of frames that each differ from the one before and after (a new picture every
    frame), as (seconds into the part, frames)."""
    f = run.of(part)
    start = run.parts[part][0]
    s = stretches(f)
    out, k = [], 0
    while k < len(s):
        if s[k][1] != 1:
            k += 1
            continue
        j = k
        while j < len(s) and s[j][1] == 1:
            j += 1
        out.append(((f[s[k][0]][0] - start) / 1e6, j - k))
        k = j
    return out


def monologue_scroll(run):
    """The scroll's frames: the stretches before the piling, whose noise changes every frame; and
    the seconds a scroll frame is held on average."""
    f = run.of("ScrollingMonologue")
    s = stretches(f)
    k = next(k for k in range(len(s)) if all(n == 1 for _, n in s[k:k + 3]))
    frames = [n for _, n in s[:k] if n >= 2]
    return len(frames), sum(frames) / len(frames) * FRAME_S


def caption_weaves(run):
    """Space age: the new frames in the 35 frames before each hold of a captioned picture."""
    f = run.of("SpaceAge")
    out = []
    for h, n in stretches(f):
        if n >= 60 and h >= 35:
            out.append(sum(1 for i in range(h - 34, h + 1) if f[i][2] != f[i - 1][2]))
    return out


def fmt(x):
    return f"{x:.2f}"


def tables(kelvoran, data_dir):
    with tempfile.TemporaryDirectory() as work:
        runs = {p: Run(kelvoran, data_dir, p, work) for p in ("authentic", "fast")}
    a = runs["authentic"]
    rows = []

    def row(statement, measured, holds):
        rows.append(f"| {statement} | {measured} | {'yes' if holds else 'no'} |")

    def singles(part, least=1, most=10**9):
        return [n for _, n in single_runs(a, part) if least <= n <= most]

    flash = singles("TitleCards")[0]
    row("title cards: each half of a card's flash takes 26 steps and 13 retrace waits",
        f"the first half: {flash + 1} frames, {flash} of them a new level each", 12 <= flash <= 13)
    weaves = caption_weaves(a)
    row("space age: each caption is woven on a row per `WaitRetrace(1)`, 32 rows", "new frames before each hold: "
        + ", ".join(map(str, weaves)) + " (rows without caption pixels change nothing)",
        bool(weaves) and all(16 <= w <= 32 for w in weaves))
    levels = caption_fade_levels(a)
    row("title cards: each caption fades out in 8 levels, a frame apart",
        "levels " + ", ".join(map(str, levels)), levels and all(v == 8 for v in levels))
    for profile in ("authentic", "fast"):
        flashes = grey_flashes(runs[profile])
        row(f"donuts on `{profile}`: the background flashes grey as the loop's waits give (at ticks 0, 65, "
            "130 and 195, each up to 5 ticks; a wait that begins on a multiple ends at once)",
            f"{len(flashes)} flash{'es' if len(flashes) != 1 else ''} of " + ", ".join(map(str, flashes)) + " frames",
            len(flashes) >= 1)
    swaps = singles("WhoCreatedThis", 40, 120)
    row("who created this: the two screens swap at every `WaitRetrace(180)`, one retrace wait each, for 50 ticks",
        f"{swaps[0] if swaps else 0} frames in a row, a swap each", bool(swaps) and 68 <= swaps[0] <= 72)
    shake = max(singles("ShakingPicture"))
    row("shaking picture: each of the first 100 steps takes one `WaitRetrace(1)` and one `WaitRetrace(100)`, one "
        "retrace wait", f"{shake} frames in a row, a step each", shake >= 100)
    for part, what in (("ScriptureQuotation", "scripture quotation"), ("SpacecraftQuotation", "spacecraft quotation")):
        shimmer = max(singles(part))
        row(f"{what}: the shimmer rotates the palette once a retrace for 300 ticks", f"{shimmer} frames in a row, "
            "a rotation each (the shimmer and the loop before it)", shimmer >= 420)
    fans = max(singles("LineFans"))
    row("line fans: a frame of 100 lines per retrace wait", f"{fans} frames in a row, a new one each "
        f"({fans / a.seconds('LineFans'):.1f} a second)", fans >= 400)
    pictures, longest = colour_cycled(a)
    row("colour-cycled pictures: 200 pictures, each up for the time its palette spin takes",
        f"{pictures} pictures (the last is the black after them), the longest {longest} frame(s)",
        pictures in (200, 201) and longest == 1)
    fade_frames, fade_distinct, moving, total, cycles = scrolling_picture(a)
    row("scrolling picture: the fade-in of colours 1-14 waits for a retrace after every second step, "
        "a step pair a frame", f"{fade_distinct} frames, each a new step pair (with four steps a frame it would "
        "be 13; the steps above the picture's brightest component, about 50, change nothing)",
        fade_distinct >= 24 and fade_frames == fade_distinct)
    row("scrolling picture: the window moves a line a step, one retrace wait a step, and each 160-line "
        "cycle starts on a multiple of 30 ticks", f"{cycles} cycles; {moving} of {total} frames move "
        f"({160 * cycles / max(moving, 1):.1f} lines a moving frame; still {100 * (total - moving) / total:.0f} %"
        " of the time)", cycles >= 10)
    rise = single_runs(a, "PictureFlicker")[0][1]
    row("picture flicker: the picture rises in 26 steps with a retrace wait after every second one, 13 retraces",
        f"the first rise: {rise} frames, a level each", 12 <= rise <= 14)
    fades = [n for t, n in single_runs(a, "SpacecraftQuotation") if n >= 20]
    row("spacecraft quotation: the fade-out of all 256 entries waits for a retrace after every second of its 64 "
        "steps", f"{fades[0] if fades else 0} frames in a row, a step pair each", bool(fades) and fades[0] >= 28)
    zooms = [n for t, n in single_runs(a, "ZoomingPictures") if 40 <= n <= 60]
    row("zooming pictures: a picture's zoom takes 52 steps of one retrace wait each",
        f"the last zoom: {zooms[-1] if zooms else 0} frames, a step each", bool(zooms) and zooms[-1] == 52)
    scrolled, held = monologue_scroll(a)
    row("scrolling monologue: the text scrolls in 552 frames of one row each, every frame composed before its "
        "retrace and held 2 ticks", f"{scrolled} frames, each shown {1000 * held:.0f} ms (2 ticks and its "
        f"composition); the scene {fmt(a.seconds('ScrollingMonologue'))} s", 550 <= scrolled <= 556)
    donuts = max(singles("Donuts"))
    row("donuts: the second picture fades in over 64 steps of one `WaitRetrace(2)` (one retrace wait), then the "
        "palette turns once a `WaitRetrace(10)` (one retrace wait) for 300 ticks", f"{donuts} frames in a row, a "
        "step each (64 and 420)", 470 <= donuts <= 490)
    burst = a.seconds("CentreBurst")
    row("tick clock: 50 ticks a second; the centre burst runs 250 ticks",
        f"{fmt(burst)} s", abs(burst - 250 * TICK_S) < 0.1)
    closing = a.seconds("Shutdown")
    row("closing screen: 118 passes of two retraces, about 3.4 s", f"{fmt(closing)} s with the exit report's "
        "fade-in", 3.3 <= closing <= 4.0)

    out = [BEGIN, "", "| stated timing | measured on `authentic` (unless named) | holds |", "|---|---|---|"]
    out += rows
    out += ["", "| # | part | `authentic` (s) | `fast` (s) |", "|---:|---|---:|---:|"]
    for k, name in enumerate(a.order):
        label = {"Start": "loading (to the first scene)", "Shutdown": "closing screen and exit report"}.get(name, name)
        number = "" if name in ("Start", "Shutdown") else str(k)
        out.append(f"| {number} | {label} | {fmt(a.seconds(name))} | {fmt(runs['fast'].seconds(name))} |")
    out.append(f"| | whole run | {fmt(a.end / 1e6)} | {fmt(runs['fast'].end / 1e6)} |")
    out += ["", END]
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 4) or (len(args) == 4 and args[2] != "--check"):
        sys.exit(__doc__)
    try:
        text = tables(args[0], args[1])
    except (StopIteration, ValueError, IndexError, KeyError) as e:
        print(f"timing-tables: a measured look is not where it was ({type(e).__name__} {e}); the show changed, "
              "and the script must learn where to look", file=sys.stderr)
        return 1
    if len(args) == 2:
        sys.stdout.write(text)
        return 0
    with open(args[3]) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        print(f"timing-tables: {args[3]} has no timing-tables markers", file=sys.stderr)
        return 1
    held = doc[doc.index(BEGIN):doc.index(END) + len(END)] + "\n"
    if held == text:
        return 0
    sys.stdout.writelines(difflib.unified_diff(held.splitlines(True), text.splitlines(True), args[3], "this run"))
    print(f"timing-tables: the tables in {args[3]} are stale; run scripts/timing-tables.py KELVORAN DATA_DIR "
          "and put its output in their place", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
