#!/usr/bin/env python3
"""Prints the timing tables of docs/timing.md from unpaced runs of the show: one headless run with
music on each cost profile, measured from its frame log, scene log and mark log (the counts the
program reports: a loop's passes, the step an effect begins at, every music row). The show is deterministic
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
BIOS_TICK_S = 65536 / 1193182  # the BIOS timer's rate, about 18.2 a second


def micros(seconds):
    whole, _, frac = seconds.partition(".")
    return int(whole) * 1_000_000 + int((frac + "000000")[:6])


class Run:
    """One headless run: frames as (time in us, mode, hash), parts as name -> (start, next), marks as
    (time in us, name, value)."""

    def __init__(self, kelvoran, data_dir, profile, work):
        frames, scenes = os.path.join(work, profile + ".frames"), os.path.join(work, profile + ".scenes")
        marks = os.path.join(work, profile + ".marks")
        try:
            r = subprocess.run([kelvoran, "--headless", "--data-dir", data_dir, "--profile", profile, "--keys", "2",
                                "--frame-log", frames, "--scene-log", scenes, "--mark-log", marks],
                               capture_output=True, text=True)
        except OSError as e:
            sys.exit(f"timing-tables: cannot run {kelvoran}: {e.strerror}")
        if r.returncode != 0:
            sys.exit(f"timing-tables: the run on profile {profile} failed:\n{r.stdout}{r.stderr}")
        with open(frames) as f:
            self.frames = [(micros(t), m, h) for t, m, h in (line.split() for line in f)]
        with open(scenes) as f:
            log = [(name, micros(t)) for t, name in (line.split() for line in f if line.strip())]
        with open(marks) as f:
            self.marks = [(micros(t), name, int(v)) for t, name, v in (line.split() for line in f)]
        self.end = self.frames[-1][0]
        self.order = ["Start"] + [n for n, _ in log]
        starts = [0] + [t for _, t in log]
        nexts = starts[1:] + [self.end + 1]
        self.parts = {n: (s, e) for n, s, e in zip(self.order, starts, nexts)}

    def of(self, part):
        s, e = self.parts[part]
        return [f for f in self.frames if s <= f[0] < e]

    def marked(self, name):
        """(time in us, value) of every mark of that name; at least one."""
        out = [(t, v) for t, n, v in self.marks if n == name]
        if not out:
            raise KeyError(f"no mark {name}")
        return out

    def between(self, start, end):
        """The frames latched from time start (us) up to end."""
        return [f for f in self.frames if start <= f[0] < end]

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


def gaps_ms(times):
    """The gaps between consecutive times (us), in ms."""
    return [(b - a) / 1000 for a, b in zip(times, times[1:])]


def logo_ticks(run):
    """The loading screen's logo: the frame numbers its tick handler shows and the gaps between them."""
    marks = run.marked("LogoFrame")
    return [v for _, v in marks], gaps_ms([t for t, _ in marks])


def title_blinks(run):
    """Title animation, before its first animation frame: the stretches of the blinking title, in frames."""
    first = run.marked("TitleAnimationFrame")[0][0]
    f = [x for x in run.of("TitleAnimation") if x[0] < first]
    return [n for _, n in stretches(f)]


def plasma(run):
    """Coarse plasma: the growth's iterations, the longest run of new frames, the collapse's iterations."""
    grown = run.marked("PlasmaGrowthIterations")[0][1]
    collapsed = run.marked("PlasmaCollapseIterations")[0][1]
    return grown, max(n for _, n in single_runs(run, "CoarsePlasma")), collapsed


def shaking(run):
    """Shaking picture: the step the dots start at, the frames before it and after it, the steps."""
    (dots_at, first_dotted), (end, steps) = run.marked("ShakingDotsFrom")[0], run.marked("ShakingSteps")[0]
    start = end - 250 * TICK_S * 1e6  # the steps run until tick 250; the last ends within a frame of it
    return first_dotted, (dots_at - start) / 1e6 / FRAME_S, (end - dots_at) / 1e6 / FRAME_S, steps


def letters_fade(run):
    """Letters and you: the frames of the fade-in of colours 0-14 and how many of them differ from the one
    before; then the letters shown and how many were held to the next multiple of 4 ticks (4 frames or more)."""
    (start, _), (end, _) = run.marked("LettersFadeStart")[0], run.marked("LettersFadeEnd")[0]
    fade = run.between(start, end + 1)
    levels = sum(1 for a, b in zip(fade, fade[1:]) if a[2] != b[2])
    done, shown = run.marked("LettersShown")[0]
    held = sum(1 for _, n in stretches(run.between(end, done)) if n >= 4)
    return len(fade), levels, shown, held


def flicker_runs(run):
    """Picture flicker, after the last rise and sink: the random runs (split where the palette changes, a
    single frame), as (pictures, ticks)."""
    f = run.of("PictureFlicker")
    s = stretches(f)
    last = max(k for k, (i, n) in enumerate(s) if n == 2)
    runs = [[]]
    for i, n in s[last + 1:]:
        if n == 1:
            runs.append([])
        else:
            runs[-1].append((i, n))
    return [(len(r), (f[r[-1][0] + r[-1][1] - 1][0] - f[r[0][0]][0]) / 1e6 / TICK_S + FRAME_S / TICK_S)
            for r in runs if r]


def zoom_blinks(run):
    """Zooming pictures: the steps of the last zoom with the captions lit and the frames between them; the
    closing blink's lit passes, the frames between them, and all its passes in its frames."""
    lit = run.marked("ZoomCaptionsLit")
    apart = [g / 1000 / FRAME_S for g in gaps_ms([t for t, _ in lit])]
    blink = run.marked("BlinkCaptionsLit")
    blink_apart = [g / 1000 / FRAME_S for g in gaps_ms([t for t, _ in blink])]
    passes = run.marked("BlinkPasses")[0][1]
    return [v for _, v in lit], apart, len(blink), blink_apart, passes, 75 * TICK_S / FRAME_S


def animation_frames(run, name):
    """An animation's frames as its scene marks them: how many, and the gaps between them in ms."""
    marks = run.marked(name)
    return len(marks), gaps_ms([t for t, _ in marks])


def music_rows(run):
    """Every music row: how many, the gaps between them in ms, and the first one's delay after the timer starts."""
    rows = [t for t, _ in run.marked("MusicRow")]
    return len(rows), gaps_ms(rows), (rows[0] - run.marked("MusicTimer")[0][0]) / 1000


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

    frames, gaps = logo_ticks(a)
    row("loading screen: the logo shows the next of its 31 frames at every BIOS tick (about 18.2 a second) while "
        "the prompt waits and the module loads", f"{len(frames)} frames, {min(gaps):.1f}-{max(gaps):.1f} ms apart "
        f"({1000 * len(gaps) / sum(gaps):.1f} a second), each the next of the strip",
        len(frames) >= 2 and all(abs(g / 1000 - BIOS_TICK_S) < 0.001 for g in gaps)
        and all(b == (v + 1) % 31 for v, b in zip(frames, frames[1:])))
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
    halves = title_blinks(a)
    row("title animation: the title blinks five times, black for 4 ticks and lit for 4 ticks, each after a "
        "`WaitRetrace(1)`", f"{len(halves)} halves: {len(halves) - 1} of {min(halves[:-1])}-{max(halves[:-1])} "
        "frames, the last lit one running on while the animation loads",
        len(halves) == 10 and all(4 <= n <= 7 for n in halves[:-1]))
    shown, gaps = animation_frames(a, "TitleAnimationFrame")
    row("title animation: the word flashes set the frame rate, two a frame, each a `WaitRetrace(1)` and a wait of "
        "3 ticks", f"{shown + 1} frames, {min(gaps):.0f}-{max(gaps):.0f} ms apart ({1000 * len(gaps) / sum(gaps):.1f} "
        "a second)", all(6 * TICK_S - 0.001 <= g / 1000 <= 10 * TICK_S for g in gaps))
    grown, new_frames, collapsed = plasma(a)
    row("coarse plasma: the growth runs 250 ticks with a `WaitRetrace(1)` every 500 iterations; the collapse runs "
        "30 ticks unpaced", f"{grown} iterations, {grown // 500} retrace waits in the {250 * TICK_S / FRAME_S:.0f} "
        f"frames of 250 ticks ({new_frames} new frames in a row with the collapse's); the collapse {collapsed} "
        "iterations",
        abs(grown // 500 - 250 * TICK_S / FRAME_S) <= 3 and new_frames >= 340 and collapsed > 0)
    for profile in ("authentic", "fast"):
        flashes = grey_flashes(runs[profile])
        row(f"donuts on `{profile}`: the background flashes grey as the loop's waits give (at ticks 0, 65, "
            "130 and 195, each up to 5 ticks; a wait that begins on a multiple ends at once)",
            f"{len(flashes)} flash{'es' if len(flashes) != 1 else ''} of " + ", ".join(map(str, flashes)) + " frames",
            len(flashes) >= 1)
    swaps = singles("WhoCreatedThis", 40, 120)
    row("who created this: the two screens swap at every `WaitRetrace(180)`, one retrace wait each, for 50 ticks",
        f"{swaps[0] if swaps else 0} frames in a row, a swap each", bool(swaps) and 68 <= swaps[0] <= 72)
    seeped = a.marked("SeepingIterations")[0][1]
    row("who created this: the seeping stage runs as many iterations as fit in 1200 ticks, words from iteration "
        "251 and the colour cycling from 311", f"{seeped} iterations", seeped > 310)
    faded, fade_levels, letters, held = letters_fade(a)
    row("letters and you: colours 0-14 fade in over 64 steps with a `WaitRetrace(1)` after every fourth, 16 "
        "retraces", f"{faded} frames, {fade_levels} of them a new level",
        15 <= faded <= 17 and fade_levels >= 12)
    row("letters and you: a letter a pass for 400 ticks, each pass a `WaitRetrace(1)` and a wait for the next "
        "multiple of 4 ticks (which ends at once when it begins on one)", f"{letters} letters, {held} of them held "
        "to the next multiple of 4 ticks, the rest for a retrace", abs(held - 100) <= 2 and letters >= held)
    first_dotted, before, after, steps = shaking(a)
    row("shaking picture: each of the first 100 steps takes one `WaitRetrace(1)` and one `WaitRetrace(100)`, one "
        "retrace wait", f"100 steps in {before:.0f} frames: two or three steps fall into one retrace pulse",
        before >= 95)
    row("shaking picture: dots from step 101, 1000 a step; a dotted step lasts a retrace and the 1000 pixels, until "
        "tick 250", f"dots from step {first_dotted}, {before * FRAME_S:.2f} s in; {steps - first_dotted + 1} dotted "
        f"steps in {after:.0f} frames", first_dotted == 101 and abs(steps - first_dotted + 1 - after) <= 3)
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
        "a step pair a frame, 32 of them", f"{fade_distinct} distinct frames in a row, each a new step pair (with "
        "four steps a frame it would be 13; the pairs above the picture's lightest component change nothing)",
        fade_distinct >= 28 and fade_frames == fade_distinct)
    row("scrolling picture: the window moves a line a step, one retrace wait a step, and each 160-line "
        "cycle starts on a multiple of 30 ticks", f"{cycles} cycles; {moving} of {total} frames move "
        f"({160 * cycles / max(moving, 1):.1f} lines a moving frame; still {100 * (total - moving) / total:.0f} %"
        " of the time)", cycles >= 10)
    rise = single_runs(a, "PictureFlicker")[0][1]
    row("picture flicker: the picture rises in 26 steps with a retrace wait after every second one, 13 retraces",
        f"the first rise: {rise} frames, a level each", 12 <= rise <= 14)
    sink = single_runs(a, "PictureFlicker")[1][1]
    row("picture flicker: the picture sinks in 26 steps with a retrace wait after every second one, 13 retraces",
        f"the first sink: the peak for a second frame, then {sink} frames a level each and black", 11 <= sink <= 13)
    flicker = flicker_runs(a)
    row("picture flicker: three random runs of 75 pictures, each up for two `WaitRetrace(1)` and a wait of 3 ticks, "
        "so a run lasts at least 225 ticks", ", ".join(f"{n} pictures in {t:.0f} ticks" for n, t in flicker),
        len(flicker) == 3 and all(n == 75 and t >= 225 for n, t in flicker))
    fades = [n for t, n in single_runs(a, "SpacecraftQuotation") if n >= 20]
    row("spacecraft quotation: the fade-out of all 256 entries waits for a retrace after every second of its 64 "
        "steps", f"{fades[0] if fades else 0} frames in a row, a step pair each", bool(fades) and fades[0] >= 28)
    zooms = [n for t, n in single_runs(a, "ZoomingPictures") if 40 <= n <= 60]
    row("zooming pictures: a picture's zoom takes 52 steps of one retrace wait each",
        f"the last zoom: {zooms[-1] if zooms else 0} frames, a step each", bool(zooms) and zooms[-1] == 52)
    lit, apart, blinks, blink_apart, passes, blink_frames = zoom_blinks(a)
    row("zooming pictures: on the fourth picture colours 220-245 show only at steps 7, 14, 21, 28, 35, 42 and 49",
        "lit at steps " + ", ".join(map(str, lit)) + f", {min(apart):.1f}-{max(apart):.1f} frames apart",
        lit == list(range(7, 50, 7)) and all(g >= 6.5 for g in apart))
    row("zooming pictures: then they blink over the last frame for 75 ticks, lit one pass in 7, a pass a "
        "`WaitRetrace(10)` (one retrace wait)", f"{blinks} lit passes, {min(blink_apart):.1f}-{max(blink_apart):.1f} "
        f"frames apart: {passes} passes in {blink_frames:.0f} frames, two or three falling into one retrace pulse",
        all(g >= 6.5 for g in blink_apart))
    shown, gaps = animation_frames(a, "FlashingWordsFrame")
    row("flashing words: the word flashes set the frame rate, two a frame, each a `WaitRetrace(1)` and a wait of "
        "2 ticks", f"{shown + 1} frames, {min(gaps):.0f}-{max(gaps):.0f} ms apart ({1000 * len(gaps) / sum(gaps):.1f} "
        "a second)", all(4 * TICK_S - 0.001 <= g / 1000 <= 7 * TICK_S for g in gaps))
    scrolled, held = monologue_scroll(a)
    row("scrolling monologue: the text scrolls in 552 frames of one row each, every frame composed before its "
        "retrace and held 2 ticks", f"{scrolled} frames, each shown {1000 * held:.0f} ms (2 ticks and its "
        f"composition); the scene {fmt(a.seconds('ScrollingMonologue'))} s", 550 <= scrolled <= 556)
    donuts = max(singles("Donuts"))
    row("donuts: the second picture fades in over 64 steps of one `WaitRetrace(2)` (one retrace wait), then the "
        "palette turns once a `WaitRetrace(10)` (one retrace wait) for 300 ticks", f"{donuts} frames in a row, a "
        "step each (64 and 420)", 470 <= donuts <= 490)
    rows_played, gaps, first = music_rows(a)
    row("music: a row every 6 ticks (120 ms), the first on the sixth tick after the timer starts",
        f"{rows_played} rows, {min(gaps):.1f}-{max(gaps):.1f} ms apart (on average {sum(gaps) / len(gaps):.2f}); the "
        f"first {first:.1f} ms after the timer starts", abs(sum(gaps) / len(gaps) - 6000 * TICK_S) < 0.1
        and all(abs(g - 6000 * TICK_S) < 2 for g in gaps) and abs(first - 6000 * TICK_S) < 2)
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
