#!/usr/bin/env python3
"""How long after "movra -play FILE" the player's first picture is on the
screen, and whether the picture then moves on at its own pace.

Starts the program (MOVRA, default build-release/app/main/movra) in a fresh
HOME of its own with the settings a first user has after the one-time
prompts and waits until its main window has been idle a moment. FILE is a
10 s clip made with ffmpeg: green for its first half second, then blue, from
2 s on red, with a 440 Hz tone. At T0 a second start "movra -play FILE" hands the command
over; the script then finds the player window (its title is the path) and
reads the screen's pixel in the middle of its picture (XGetImage of the root
window, every 2 ms) until it is green, then until it is blue. It prints, for
each run:

  window   T0 to the player window on the screen;
  first    the window on the screen to its first picture (green);
  command  T0 to the first picture;
  moved    the first picture to the blue one, less the half second the clip
           shows green (0 when the pictures keep their pace from the start;
           a picture that stands still after it shows adds its time; below
           0 when the clip began to play before the window was on the
           screen; nan when the first picture seen was already blue or
           red).

Then, 3 s on while it plays, "go to start" (Ctrl+Left); after that Pause
(Space), "go to start" again while paused, 0.6 s without sound (the sink
goes idle) and Play (Space):

  start    "go to start" to the green picture of 0 on the screen;
  restart  green to red after it, less the 2 s before red (the time the
           pictures stood still over the clock's first two seconds after
           going to the start; below 0 when the clock ran on before the
           green picture was on the screen);
  play     Play to the red picture, less the 2 s (the time the pictures
           stood still after Play).

and the medians. With --silent the clip has no
sound (the pictures are paced by the monotonic clock alone). Run it on a
display with a window manager and a sound server (scripts/services start
...):
    bench/player_first_picture.py [runs] [--silent]
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

GREEN_SECONDS = 0.5
RED_SECONDS = 2.0  # red from then on
FIGURES = ("window %.3f s, first %.3f s, command %.3f s, moved %.3f s, start %.3f s, restart %.3f s, "
           "play %.3f s")


class XImageHead(ctypes.Structure):
    """The first fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


class Screen:
    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def pixel(self, x, y):
        """(r, g, b) of the screen at x, y."""
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return (0, 0, 0)
        value = self.x11.XGetPixel(image, 0, 0)
        # XDestroyImage is a macro: the image's bytes and its record go.
        self.x11.XFree(XImageHead.from_address(image).data)
        self.x11.XFree(image)
        return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def make_clip(folder, sound):
    path = os.path.join(folder, "first-picture.mp4")
    tone = ["-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=10"] if sound else []
    with_tone = ["-map", "3", "-c:a", "aac", "-shortest"] if sound else []
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=green:s=640x360:r=30:d=%g" % GREEN_SECONDS, "-f", "lavfi", "-i",
                    "color=c=blue:s=640x360:r=30:d=%g" % (RED_SECONDS - GREEN_SECONDS), "-f", "lavfi", "-i",
                    "color=c=red:s=640x360:r=30:d=%g" % (10 - RED_SECONDS)] + tone +
                   ["-filter_complex", "[0][1][2]concat=n=3:v=1:a=0[v]", "-map", "[v]", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p"] + with_tone + [path], check=True)
    return path


def make_home():
    home = tempfile.mkdtemp(prefix="movra-player-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/run", MOVRA_SECRET_SERVICE="0",
               XDG_VIDEOS_DIR=home + "/Videos", LC_ALL="C.UTF-8")
    os.makedirs(home + "/run", mode=0o700)
    folder = os.path.join(home, ".config", "movra")
    os.makedirs(folder)
    os.makedirs(home + "/Videos/Movra")
    presets = {"Settings/CaptureMode": "0", "Settings/DisplayCountdownTimer": "0", "Settings/WarnShortMovie": "1",
               "Settings/WarnMinimizingMovra": "0", "Settings/WarnGameCapture": "0",
               "LVideoPreview/PreviewModeWarning": "0", "FindPlay/DefaultRecordFolder": home + "/Videos/Movra"}
    with open(os.path.join(folder, "com.kovsoftware.movra.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<preferences domain="com.kovsoftware.movra">\n')
        for key, value in sorted(presets.items()):
            f.write('\t<entry key="%s" value="%s"/>\n' % (key, value))
        f.write("</preferences>\n")
    return home, env


def find_window(name, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True,
                               text=True).stdout.split()
        if found:
            return found[-1], time.monotonic()
        time.sleep(0.005)
    return None, None


def geometry(window):
    text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def is_green(c):
    return c[1] > 90 and c[0] < 60 and c[2] < 60


def is_blue(c):
    return c[2] > 180 and c[0] < 60 and c[1] < 60


def is_red(c):
    return c[0] > 180 and c[1] < 60 and c[2] < 60


def wait_colour(screen, x, y, test, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if test(screen.pixel(x, y)):
            return time.monotonic()
        time.sleep(0.002)
    return None


def key(window, name):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", name],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def commands(screen, window, px, py):
    """(start, restart, play) in seconds, nan for what did not show."""
    nan = float("nan")
    # "Go to start" while it plays steadily (past the idle sink's long block
    # after the open, whose stall "moved" shows): green, then red.
    time.sleep(3)
    sent = time.monotonic()
    key(window, "ctrl+Left")
    green = wait_colour(screen, px, py, is_green, 10)
    if not green:
        print("  no green picture after going to the start", file=sys.stderr)
        return nan, nan, nan
    red = wait_colour(screen, px, py, is_red, 15)
    if not red:
        print("  the red pictures did not show after going to the start", file=sys.stderr)
        return green - sent, nan, nan
    start, restart = green - sent, red - green - RED_SECONDS
    # Pause, "go to start" while paused (the picture of 0 shows), a while
    # without sound, then Play.
    key(window, "space")
    time.sleep(0.3)
    key(window, "ctrl+Left")
    if not wait_colour(screen, px, py, is_green, 10):
        print("  no green picture after going to the start while paused", file=sys.stderr)
        return start, restart, nan
    time.sleep(0.6)
    if not is_green(screen.pixel(px, py)):
        print("  the paused player played on", file=sys.stderr)
        return start, restart, nan
    sent = time.monotonic()
    key(window, "space")
    red = wait_colour(screen, px, py, is_red, 15)
    if not red:
        print("  the red pictures did not show after Play", file=sys.stderr)
        return start, restart, nan
    return start, restart, red - sent - RED_SECONDS


def run_once(movra, screen, clip):
    home, env = make_home()
    program = subprocess.Popen([movra], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main_window, _ = find_window("^Movra", 60)
        if not main_window:
            print("  the main window did not show", file=sys.stderr)
            return None
        time.sleep(3)
        t0 = time.monotonic()
        subprocess.Popen([movra, "-play", clip], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window, shown = find_window(os.path.basename(clip), 30)
        if not window:
            print("  the player did not show", file=sys.stderr)
            return None
        x, y, w, h = geometry(window)
        px, py = x + w // 2, y + h // 4
        # The first picture, green or (when the green half second went by
        # before the window was on the screen) blue or red.
        first = wait_colour(screen, px, py, lambda c: is_green(c) or is_blue(c) or is_red(c), 10)
        if not first:
            print("  no picture showed", file=sys.stderr)
            return None
        green = first if is_green(screen.pixel(px, py)) else None
        blue = wait_colour(screen, px, py, lambda c: is_blue(c) or is_red(c), 15)
        if not blue:
            print("  the blue pictures did not show", file=sys.stderr)
            return None
        moved = blue - green - GREEN_SECONDS if green else float("nan")
        start, restart, play = commands(screen, window, px, py)
        return shown - t0, max(0.0, first - shown), first - t0, moved, start, restart, play
    finally:
        program.terminate()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    arguments = [a for a in sys.argv[1:] if a != "--silent"]
    runs = int(arguments[0]) if arguments else 5
    movra = os.environ.get("MOVRA", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-release",
                                                 "app", "main", "movra"))
    folder = tempfile.mkdtemp(prefix="movra-player-clip-")
    try:
        clip = make_clip(folder, "--silent" not in sys.argv)
        screen = Screen()
        results = []
        for n in range(runs):
            result = run_once(movra, screen, clip)
            if result:
                results.append(result)
                print(("run %d: " + FIGURES) % ((n + 1, ) + result), flush=True)
        if results:
            medians = []
            for i in range(len(results[0])):
                values = sorted(r[i] for r in results if r[i] == r[i])
                medians.append(values[len(values) // 2] if values else float("nan"))
            print(("median of %d: " + FIGURES + " (load %.1f)") %
                  ((len(results), ) + tuple(medians) + (os.getloadavg()[0], )))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
