#!/usr/bin/env python3
"""What the program costs while it sits idle with its main window shown.

Starts the program (MOVRA, default build-release/app/main/movra) in a fresh
HOME of its own with the settings a first user has after the one-time
prompts, waits until its main window is mapped and the live preview has
settled, then reads the process's CPU time (/proc/<pid>/stat, user + system)
over a quiet stretch of the screen and prints it as a share of one core.
With --moving a small window beside it changes its colour 30 times a second
(the preview then has something to show) and the figure is that of a screen
that moves. With --caption TEXT a later start ("-text") puts a text caption
on the preview first; with --away minimise or --away hide the window goes
to its icon (the window manager's minimise) or is hidden (a later start's
"-hide", as the tray's Close Window hides it) before the quiet stretch.

It runs on $DISPLAY when one is set (an X server with a window manager),
else on an Xvfb + openbox of its own.
    bench/preview_idle_cpu.py [--seconds N] [--runs N] [--moving] [--caption TEXT] [--away minimise|hide]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def write_settings(home):
    folder = os.path.join(home, ".config", "movra")
    os.makedirs(folder, exist_ok=True)
    presets = {"Settings/CaptureMode": "0", "Settings/DisplayCountdownTimer": "0", "Settings/WarnShortMovie": "1",
               "Settings/WarnMinimizingMovra": "0", "Settings/WarnGameCapture": "0",
               "Settings/ScreenCaptureFPS": "30", "FindPlay/DefaultRecordFolder": home + "/Videos/Movra"}
    os.makedirs(home + "/Videos/Movra", exist_ok=True)
    with open(os.path.join(folder, "com.kovsoftware.movra.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<preferences domain="com.kovsoftware.movra">\n')
        for key, value in sorted(presets.items()):
            f.write('\t<entry key="%s" value="%s"/>\n' % (key, value))
        f.write("</preferences>\n")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for_window(pid, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Movra"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def start_display(state):
    for n in range(150, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            break
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/tmp/.X11-unix/X%d" % n):
            break
        time.sleep(0.05)
    os.environ["DISPLAY"] = ":%d" % n
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return [wm, xvfb]


def start_mover():
    code = r"""
import tkinter as tk
root = tk.Tk()
root.overrideredirect(True)
root.geometry("320x240+1500+700")
n = [0]
def tick():
    n[0] += 1
    root.configure(background="#%02x%02x%02x" % (n[0] * 7 % 256, n[0] * 13 % 256, n[0] * 29 % 256))
    root.after(33, tick)
tick()
root.mainloop()
"""
    return subprocess.Popen([sys.executable, "-c", code])


def run_once(movra, seconds, settle, caption=None, away=None):
    home = tempfile.mkdtemp(prefix="movra-idle-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/run", MOVRA_SECRET_SERVICE="0",
               XDG_VIDEOS_DIR=home + "/Videos", LC_ALL="C.UTF-8")
    os.makedirs(home + "/run", mode=0o700)
    write_settings(home)
    program = subprocess.Popen([movra], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for_window(program.pid, 30)
        if not window:
            print("the main window did not show", file=sys.stderr)
            return None
        time.sleep(2)
        if caption:
            subprocess.run([movra, "-text", caption], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30)
        if away == "minimise":
            subprocess.run(["xdotool", "windowminimize", "--sync", window], timeout=30)
        elif away == "hide":
            subprocess.run([movra, "-hide"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        time.sleep(settle)
        t0, c0 = time.monotonic(), cpu_seconds(program.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_seconds(program.pid)
        return 100.0 * (c1 - c0) / (t1 - t0)
    finally:
        program.terminate()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--moving", action="store_true")
    parser.add_argument("--caption")
    parser.add_argument("--away", choices=["minimise", "hide"])
    args = parser.parse_args()
    movra = os.environ.get("MOVRA", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-release",
                                                 "app", "main", "movra"))
    started = [] if os.environ.get("DISPLAY") else start_display(tempfile.gettempdir())
    mover = start_mover() if args.moving else None
    try:
        results = []
        for _ in range(args.runs):
            share = run_once(movra, args.seconds, args.settle, args.caption, args.away)
            if share is not None:
                results.append(share)
                what = ("moving" if args.moving else "idle") + (", captioned" if args.caption else "") + (
                    ", " + args.away if args.away else "")
                print("%s: %.2f %% of a core over %.0f s" % (what, share, args.seconds), flush=True)
        if results:
            results.sort()
            print("median %.2f %% of a core (%d runs)" % (results[len(results) // 2], len(results)))
    finally:
        if mover:
            mover.terminate()
            mover.wait()
        for process in started:
            process.terminate()
            process.wait()


if __name__ == "__main__":
    main()
