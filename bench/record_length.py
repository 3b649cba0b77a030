#!/usr/bin/env python3
"""How much of a 4.00 s recording the file holds, in every output format.

"movra -record" at T0 (a first start, or a later start handed to the running
program with "running"), "movra -stop" at T0 + 4.00 s, then "movra -exit";
ffprobe gives the file's video duration (or the span of its video packets,
where its estimate is shorter) and its picture count (120 at 30 a second; an
Ogg file's Theora pictures by its last granule, repeats included). Each format gets a fresh HOME (bench/first_frame_latency.py's
settings: the 320 x 240 area at 30 frames a second; 3GP the 176 x 144 of
H.263).

    bench/record_length.py [runs] [first|running|both] [.ext,.ext...]

MOVRA names the program (default build-release/app/main/movra). Run it on a
display with a window manager and a sound server.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_frame_latency as latency  # noqa: E402

FORMATS = [".mp4", ".mov", ".avi", ".mkv", ".webm", ".flv", ".wmv", ".asf", ".mpg", ".ogv", ".m2ts", ".3gp"]
SECONDS = 4.0


def store(home, entries):
    path = os.path.join(latency.settings(home), "com.kovsoftware.movra.xml")
    with open(path) as f:
        text = f.read()
    lines = "".join('\t<entry key="%s" value="%s"/>\n' % item for item in sorted(entries.items()))
    with open(path, "w") as f:
        f.write(text.replace("</preferences>\n", lines + "</preferences>\n"))


def probe(path, entry):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                          "stream=" + entry, "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    # Some containers list the stream twice: the first.
    words = out.split()
    return words[0].split(",")[0] if words else ""


def packet_span(path):
    """Seconds from the first video packet's time to the end of the last
    one (ffprobe estimates some containers' stream duration from a few
    packets near the end; MPEG-PS leaves most packets without a pts)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time,dts_time,duration_time", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout
    times = []
    for line in out.split():
        fields = line.split(",")
        try:
            at = float(fields[0]) if fields[0] not in ("", "N/A") else float(fields[1])
            times.append((at, float(fields[2]) if len(fields) > 2 and fields[2] not in ("", "N/A") else 0.0))
        except (ValueError, IndexError):
            continue
    if not times:
        return 0.0
    first = min(t for t, _ in times)
    return max(t + d for t, d in times) - first


def theora_frames(path):
    """The pictures of an Ogg file's Theora stream, repeats included (an
    empty packet repeats the picture before; ffprobe lists none of them):
    the frame number of the stream's last granule."""
    import struct
    data = open(path, "rb").read()
    at, serial, shift, frames = 0, None, None, 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        granule, page_serial = struct.unpack("<qI", data[at + 6:at + 18])
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        body = at + 27 + segments
        if data[body:body + 7] == b"\x80theora":
            serial, shift = page_serial, ((data[body + 40] & 0x03) << 3) | (data[body + 41] >> 5)
        elif page_serial == serial and granule > 0:
            frames = (granule >> shift) + (granule & ((1 << shift) - 1))
        at = body + sum(lacing)
    return frames


def duration(path):
    # The stream's own duration; containers that keep none give the format's.
    value = probe(path, "duration")
    if value in ("", "N/A"):
        value = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                               capture_output=True, text=True).stdout.strip()
    try:
        return float(value)
    except ValueError:
        return 0.0


def run_once(movra, extension, mode):
    home, env = latency.make_home()
    try:
        entries = {"ScreenVideoSettings/Format": extension}
        if extension == ".3gp":
            entries.update({"Settings/ScreenCaptureRight": "276", "Settings/ScreenCaptureBottom": "244",
                            "ScreenVideoSettings/3GP_Width": "176", "ScreenVideoSettings/3GP_Height": "144"})
        store(home, entries)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if mode == "running":
            program = subprocess.Popen([movra], **quiet)
            time.sleep(4.0)
            t0 = time.monotonic()
            subprocess.run([movra, "-record"], **quiet)
        else:
            t0 = time.monotonic()
            program = subprocess.Popen([movra, "-record"], **quiet)
        while time.monotonic() < t0 + SECONDS:
            time.sleep(0.001)
        subprocess.run([movra, "-stop"], **quiet)
        # The file is finished by the stop; a termination request then ends
        # the program whatever it shows after its recording.
        time.sleep(1.0)
        program.terminate()
        try:
            program.wait(timeout=120)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        files = []
        for folder, _, names in os.walk(home):
            files += [os.path.join(folder, n) for n in names if n.endswith(extension)]
        if not files:
            return None
        if os.environ.get("RECORD_KEEP"):
            shutil.copy(files[0], os.path.join(os.environ["RECORD_KEEP"], mode + extension))
        pictures = int(probe(files[0], "nb_read_packets") or 0)
        if extension == ".ogv":
            pictures = theora_frames(files[0])
        return max(duration(files[0]), packet_span(files[0])), pictures
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    which = sys.argv[2] if len(sys.argv) > 2 else "both"
    modes = ["first", "running"] if which == "both" else [which]
    formats = sys.argv[3].split(",") if len(sys.argv) > 3 else FORMATS
    movra = os.environ.get("MOVRA",
                           os.path.join(os.path.dirname(__file__), "..", "build-release", "app", "main", "movra"))
    for mode in modes:
        for extension in formats:
            for _ in range(runs):
                got = run_once(movra, extension, mode)
                load = os.getloadavg()[0]
                if got is None:
                    print("%-8s %-5s no file (load %.1f)" % (mode, extension, load), flush=True)
                    continue
                length, pictures = got
                print("%-8s %-5s %.2f s, %d of 120 pictures (load %.1f)%s" %
                      (mode, extension, length, pictures, load,
                       "" if length >= 3.9 and pictures >= 117 else "  SHORT"), flush=True)


if __name__ == "__main__":
    main()
