#!/usr/bin/env python3
"""How long after "movra -record", or after a click on Rec, the recording's
first picture was taken.

A window over the recorded area shows a code that changes every 50 ms (a
coarse block that steps every 400 ms and a fine block that steps every
50 ms, eight grey levels each: 3.2 s without ambiguity) and notes when each
code went up. Each run starts the program in a fresh HOME of its own (a first
start, with the settings a first user has after the one-time prompts):

  command  "movra -record" at T0;
  running  "movra", its window moved off the recorded area, and once it has
           been idle a moment (its preview running, its sound input open) a
           later start "movra -record" at T0, handed to it;
  click    "movra", its window moved off the recorded area, and once it has
           been idle a moment (its preview running) a click on Rec at T0
           (taken before the click's xdotool starts, so it counts that too).

Each run also prints the silence the program said its recording began with
(its sound input had delivered nothing yet), and "client" times a plain
client of the same sound server (parec) from its start to its first bytes,
the same number of runs.

It stops the program after a few seconds, decodes the file's first picture,
reads its code and prints the time that code went up, less T0 (within 50 ms,
the step).

Run it on a display with a window manager, the program built (MOVRA,
default build-release/app/main/movra, the Release build scripts/run makes) and a
sound server:
    bench/first_frame_latency.py [runs] [command|running|click|client|both|all]
Load beside it (e.g. "stress-ng --cpu 8" or a parallel compile) gives the
loaded figure. The load average is printed with each summary.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tkinter as tk

STEP = 0.05
LEVELS = [16, 48, 80, 112, 144, 176, 208, 240]
AREA = (100, 100, 420, 340)  # left, top, right, bottom of the recorded region
# Where the main window goes for a click, clear of the recorded area, and
# the Rec button's centre from the bottom-left corner of its client area
# (the window's layout at its first-start size).
WINDOW_PLACE = (520, 420)
REC_FROM_BOTTOM_LEFT = (146, -53)
RECORD_SECONDS = 5.0


def settings(home):
    folder = os.path.join(home, ".config", "movra")
    os.makedirs(folder, exist_ok=True)
    return folder


def make_home():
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
    return home, env


def keep_showing(root_window, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        root_window.update()
        time.sleep(0.002)


def wait_for(root_window, command, seconds, env=None):
    """Runs command (a list) while the code keeps changing; its output, or
    None when it failed or took longer than seconds."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    end = time.monotonic() + seconds
    while process.poll() is None and time.monotonic() < end:
        root_window.update()
        time.sleep(0.002)
    if process.poll() is None:
        process.kill()
        process.wait()
        return None
    output = process.stdout.read()
    return output if process.returncode == 0 else None


def place_window(root_window, pid):
    """Moves the program's main window off the recorded area once it is
    idle; its geometry (xdotool's shell words), or None."""
    found = wait_for(root_window, ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), "--name",
                                   "^Movra"], 30)
    if not found:
        print("  no window", file=sys.stderr)
        return None
    window = found.split()[-1]
    keep_showing(root_window, 2.0)
    if wait_for(root_window, ["xdotool", "windowmove", window, str(WINDOW_PLACE[0]), str(WINDOW_PLACE[1])],
                10) is None:
        return None
    keep_showing(root_window, 0.5)
    return wait_for(root_window, ["xdotool", "getwindowgeometry", "--shell", window], 10)


def send_record(root_window, movra, env, pid):
    """A later start "movra -record" to the running program, once its window
    is placed and idle; T0, or None."""
    if place_window(root_window, pid) is None:
        return None
    keep_showing(root_window, 1.0)
    t0 = time.monotonic()
    if wait_for(root_window, [movra, "-record"], 30, env) is None:
        return None
    return t0


def client_first_bytes():
    """Seconds from a plain client's start (parec) to its first bytes."""
    t0 = time.monotonic()
    process = subprocess.Popen(["parec", "--latency-msec=20", "--format=s16le"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    process.stdout.read(2)
    first = time.monotonic() - t0
    process.kill()
    process.wait()
    return first


def said_silence(log):
    """The silence (s) the program said its recording's sound began with."""
    mark = "delivered nothing for its first "
    try:
        with open(log) as f:
            text = f.read()
    except OSError:
        return 0.0
    at = text.find(mark)
    return 0.0 if at < 0 else float(text[at + len(mark):].split()[0]) / 1000


def click_rec(root_window, pid):
    """Moves the program's main window off the recorded area, waits until it
    is idle and clicks Rec; T0, or None when the window was not found."""
    found = wait_for(root_window, ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), "--name",
                                   "^Movra"], 30)
    if not found:
        print("  no window", file=sys.stderr)
        return None
    window = found.split()[-1]
    # The preview runs and the first-start work is done; then the window
    # goes where it leaves the recorded area clear.
    keep_showing(root_window, 2.0)
    if wait_for(root_window, ["xdotool", "windowmove", window, str(WINDOW_PLACE[0]), str(WINDOW_PLACE[1])],
                10) is None:
        return None
    keep_showing(root_window, 0.5)
    geometry = wait_for(root_window, ["xdotool", "getwindowgeometry", "--shell", window], 10)
    if not geometry:
        print("  no geometry", file=sys.stderr)
        return None
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x = int(values["X"]) + REC_FROM_BOTTOM_LEFT[0]
    y = int(values["Y"]) + int(values["HEIGHT"]) + REC_FROM_BOTTOM_LEFT[1]
    # (--sync would wait for ever when the pointer is there already.)
    if wait_for(root_window, ["xdotool", "mousemove", str(x), str(y)], 10) is None:
        return None
    keep_showing(root_window, 0.2)
    # The code keeps changing while xdotool clicks (a wait here would hold
    # the code still and date a picture taken meanwhile before T0).
    t0 = time.monotonic()
    if wait_for(root_window, ["xdotool", "click", "1"], 10) is None:
        return None
    return t0


def first_picture_code(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "gray", "-"], capture_output=True).stdout
    width = AREA[2] - AREA[0]
    if len(raw) < width * (AREA[3] - AREA[1]):
        return None

    def grey(x, y):
        return raw[y * width + x]

    coarse = min(range(8), key=lambda i: abs(LEVELS[i] - grey(width // 4, 100)))
    fine = min(range(8), key=lambda i: abs(LEVELS[i] - grey(3 * width // 4, 100)))
    return coarse * 8 + fine


def run_once(movra, root_window, shown, mode, silences):
    home, env = make_home()
    try:
        shown.clear()
        t0 = time.monotonic()
        arguments = [movra, "-record"] if mode == "command" else [movra]
        log = os.path.join(home, "program.log")
        with open(log, "w") as err:
            program = subprocess.Popen(arguments, env=env, stdout=subprocess.DEVNULL, stderr=err)
        if mode == "click":
            t0 = click_rec(root_window, program.pid)
        elif mode == "running":
            t0 = send_record(root_window, movra, env, program.pid)
        if t0 is not None:
            keep_showing(root_window, RECORD_SECONDS)
        program.terminate()
        program.wait(timeout=120)
        if t0 is None:
            print("  the main window or its Rec button was not found", file=sys.stderr)
            return None
        files = []
        for folder, _, names in os.walk(home):
            files += [os.path.join(folder, n) for n in names if n.endswith(".mp4")]
        if not files:
            print("  no recording", file=sys.stderr)
            return None
        code = first_picture_code(files[0])
        silences.append(said_silence(log))
        for when, shown_code in shown:
            if shown_code == code and when >= t0 - 2 * STEP:
                return when - t0
        print("  the first picture shows no code shown after T0 (%s)" % code, file=sys.stderr)
        return None
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    which = sys.argv[2] if len(sys.argv) > 2 else "both"
    modes = {"both": ["command", "click"], "all": ["command", "running", "click", "client"]}.get(which, [which])
    movra = os.environ.get("MOVRA",
                           os.path.join(os.path.dirname(__file__), "..", "build-release", "app", "main", "movra"))
    root_window = tk.Tk()
    root_window.overrideredirect(True)
    root_window.geometry("%dx%d+%d+%d" % (AREA[2] - AREA[0], AREA[3] - AREA[1], AREA[0], AREA[1]))
    root_window.attributes("-topmost", True)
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
    for mode in modes:
        results = []
        loads = []
        silences = []
        for _ in range(runs):
            if mode == "client":
                latency = client_first_bytes()
                print("client: first bytes %.3f s after its start" % latency, flush=True)
            else:
                latency = run_once(movra, root_window, shown, mode, silences)
                print("%s: first picture %s s after the %s, silence said %.3f s" %
                      (mode, "?" if latency is None else "%.3f" % latency, "click" if mode == "click" else "command",
                       silences[-1] if silences else 0.0), flush=True)
            loads.append(os.getloadavg()[0])
            results.append(latency)
        got = sorted(r for r in results if r is not None)
        if got:
            print("%s: median %.3f s, min %.3f, max %.3f, %d of %d runs, load average %.1f-%.1f" %
                  (mode, got[len(got) // 2], got[0], got[-1], len(got), runs, min(loads), max(loads)), flush=True)
        if silences:
            said = sorted(silences)
            print("%s: silence said, median %.3f s, min %.3f, max %.3f" % (mode, said[len(said) // 2], said[0],
                                                                          said[-1]), flush=True)


if __name__ == "__main__":
    main()
