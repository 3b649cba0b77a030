#!/usr/bin/env python3
"""How long after "movra -record" the recording's first picture was taken.

A window over the recorded area shows a code that changes every 50 ms (a
coarse block that steps every 400 ms and a fine block that steps every
50 ms, eight grey levels each: 3.2 s without ambiguity) and notes when each
code went up. The script starts the program with "-record" at T0, stops it
after a few seconds, decodes the file's first picture, reads its code and
prints the time that code went up, less T0: the latency from the command to
the first recorded picture (within 50 ms, the step).

Run it on a display with the program built (MOVRA, default
build-ci/app/main/movra), in a fresh HOME of its own:
    bench/first_frame_latency.py [runs]
Load beside it (e.g. a parallel compile) gives the loaded figure.
"""
import os
import subprocess
import sys
import tempfile
import time
import tkinter as tk

STEP = 0.05
LEVELS = [16, 48, 80, 112, 144, 176, 208, 240]
AREA = (100, 100, 420, 340)  # left, top, right, bottom of the recorded region


def settings(home):
    folder = os.path.join(home, ".config", "movra")
    os.makedirs(folder, exist_ok=True)
    return folder


def run_once(movra, root_window, label_coarse, label_fine, shown):
    home = tempfile.mkdtemp(prefix="movra-latency-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/run", MOVRA_SECRET_SERVICE="0",
               XDG_VIDEOS_DIR=home + "/Videos")
    os.makedirs(home + "/run", mode=0o700)
    # The settings a first user has after the one-time prompts, and the
    # recorded region under the code window.
    presets = {"Settings/CaptureMode": "0", "Settings/DisplayCountdownTimer": "0", "Settings/WarnShortMovie": "1",
               "Settings/WarnMinimizingMovra": "0", "Settings/WarnGameCapture": "0",
               "Settings/ScreenCaptureFPS": "30", "Settings/ScreenCaptureLeft": str(AREA[0]),
               "Settings/ScreenCaptureTop": str(AREA[1]), "Settings/ScreenCaptureRight": str(AREA[2]),
               "Settings/ScreenCaptureBottom": str(AREA[3]),
               "FindPlay/DefaultRecordFolder": home + "/Videos/Movra"}
    os.makedirs(home + "/Videos/Movra")
    with open(os.path.join(settings(home), "com.kovsoftware.movra.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<preferences domain="com.kovsoftware.movra">\n')
        for key, value in sorted(presets.items()):
            f.write('\t<entry key="%s" value="%s"/>\n' % (key, value))
        f.write("</preferences>\n")
    shown.clear()
    t0 = time.monotonic()
    program = subprocess.Popen([movra, "-record"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = t0 + 6.0
    while time.monotonic() < end:
        root_window.update()
        time.sleep(0.002)
    program.terminate()
    program.wait(timeout=120)
    files = []
    for folder, _, names in os.walk(home):
        files += [os.path.join(folder, n) for n in names if n.endswith(".mp4")]
    if not files:
        return None
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", files[0], "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "gray", "-"], capture_output=True).stdout
    width = AREA[2] - AREA[0]
    def grey(x, y):
        return raw[y * width + x]
    coarse = min(range(8), key=lambda i: abs(LEVELS[i] - grey(width // 4, 100)))
    fine = min(range(8), key=lambda i: abs(LEVELS[i] - grey(3 * width // 4, 100)))
    code = coarse * 8 + fine
    for when, shown_code in shown:
        if shown_code == code:
            return when - t0
    return None


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    movra = os.environ.get("MOVRA", os.path.join(os.path.dirname(__file__), "..", "build-ci", "app", "main", "movra"))
    root_window = tk.Tk()
    root_window.overrideredirect(True)
    root_window.geometry("%dx%d+%d+%d" % (AREA[2] - AREA[0], AREA[3] - AREA[1], AREA[0], AREA[1]))
    coarse = tk.Frame(root_window, width=(AREA[2] - AREA[0]) // 2, height=AREA[3] - AREA[1])
    fine = tk.Frame(root_window, width=(AREA[2] - AREA[0]) // 2, height=AREA[3] - AREA[1])
    coarse.pack(side=tk.LEFT)
    fine.pack(side=tk.LEFT)
    shown = []
    start = time.monotonic()

    def tick():
        n = int((time.monotonic() - start) / STEP)
        code = (n // 8 % 8) * 8 + n % 8
        coarse.configure(background="#%02x%02x%02x" % ((LEVELS[code // 8],) * 3))
        fine.configure(background="#%02x%02x%02x" % ((LEVELS[code % 8],) * 3))
        root_window.update_idletasks()
        if not shown or shown[-1][1] != code:
            shown.append((time.monotonic(), code))
        root_window.after(5, tick)

    tick()
    results = []
    for _ in range(runs):
        latency = run_once(movra, root_window, coarse, fine, shown)
        results.append(latency)
        print("first picture %s s after the command" % ("?" if latency is None else "%.3f" % latency), flush=True)
    got = sorted(r for r in results if r is not None)
    if got:
        print("median %.3f s, %d of %d runs" % (got[len(got) // 2], len(got), runs))


if __name__ == "__main__":
    main()
