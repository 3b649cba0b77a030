#!/usr/bin/python3
"""Reads an MP4 or MOV file box by box and prints one "key value" line per
field it understands (keys are box paths, tracks numbered from 1). Written
with struct only, independent of the writer that made the file."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"edts", b"mdia", b"minf", b"dinf", b"stbl"}


def out(key, value):
    print(f"{key} {value}")


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            out("error", f"bad-box-{kind.decode('latin1')}-at-{pos}")
            return
        yield kind, pos, header, size
        pos += size
    if pos != end:
        out("error", f"trailing-bytes-at-{pos}")


def descriptors(data, pos, end, key):
    while pos < end:
        tag = data[pos]
        pos += 1
        length = 0
        for _ in range(4):
            b = data[pos]
            pos += 1
            length = (length << 7) | (b & 0x7F)
            if not b & 0x80:
                break
        body = pos
        if tag == 3:
            out(f"{key}.es_id", struct.unpack(">H", data[body:body + 2])[0])
            descriptors(data, body + 3, body + length, key)
        elif tag == 4:
            out(f"{key}.object_type", data[body])
            out(f"{key}.stream_type", data[body + 1])
            mx, avg = struct.unpack(">II", data[body + 5:body + 13])
            out(f"{key}.max_bitrate", mx)
            out(f"{key}.avg_bitrate", avg)
            descriptors(data, body + 13, body + length, key)
        elif tag == 5:
            out(f"{key}.dsi", data[body:body + length].hex())
        elif tag == 6:
            out(f"{key}.sl", data[body])
        pos = body + length


def sample_entry(data, kind, p, end, key):
    k = kind.decode("latin1")
    out(f"{key}.type", k)
    if k == "mp4a":
        (dri, ver, rev, vendor, ch, bits, cid, psize, rate) = struct.unpack(">HHHIHHHHI", data[p + 6:p + 28])
        out(f"{key}.data_ref", dri)
        out(f"{key}.channels", ch)
        out(f"{key}.sample_size", bits)
        out(f"{key}.rate", rate >> 16)
        children = p + 28
    else:
        dri = struct.unpack(">H", data[p + 6:p + 8])[0]
        out(f"{key}.data_ref", dri)
        out(f"{key}.vendor", data[p + 12:p + 16].hex())
        tq, sq = struct.unpack(">II", data[p + 16:p + 24])
        out(f"{key}.qualities", f"{tq},{sq}")
        w, h, hr, vr, _, fc = struct.unpack(">HHIIIH", data[p + 24:p + 42])
        out(f"{key}.width", w)
        out(f"{key}.height", h)
        out(f"{key}.resolution", f"{hr:#x},{vr:#x}")
        out(f"{key}.frame_count", fc)
        out(f"{key}.compressor", data[p + 42:p + 74].hex())
        depth, pre = struct.unpack(">Hh", data[p + 74:p + 78])
        out(f"{key}.depth", depth)
        out(f"{key}.pre_defined", pre)
        children = p + 78
    for ck, cp, ch, cs in boxes(data, children, end):
        name = ck.decode("latin1")
        body = data[cp + ch:cp + cs]
        if name in ("avcC", "hvcC"):
            out(f"{key}.{name}", body.hex() if body else "empty")
        elif name == "esds":
            out(f"{key}.esds.version_flags", struct.unpack(">I", body[:4])[0])
            descriptors(data, cp + ch + 4, cp + cs, f"{key}.esds")
        elif name == "wave":
            names = []
            for wk, wp, wh, ws in boxes(data, cp + ch, cp + cs):
                names.append(f"{wk.hex()}:{ws}")
                if wk == b"esds":
                    descriptors(data, wp + wh + 4, wp + ws, f"{key}.esds")
            out(f"{key}.wave", ",".join(names))
        else:
            out(f"{key}.child", name)


def full(data, p):
    return data[p], struct.unpack(">I", b"\0" + data[p + 1:p + 4])[0]


def leaf(data, kind, p, end, key):
    k = kind.decode("latin1")
    v, flags = full(data, p)
    b = p + 4
    if k == "mvhd":
        out(f"{key}.version", v)
        if v == 1:
            ct, mt, ts, dur = struct.unpack(">QQIQ", data[b:b + 28]); b += 28
        else:
            ct, mt, ts, dur = struct.unpack(">IIII", data[b:b + 16]); b += 16
        rate, vol = struct.unpack(">IH", data[b:b + 6])
        out(f"{key}.times", f"{ct},{mt}")
        out(f"{key}.timescale", ts)
        out(f"{key}.duration", dur)
        out(f"{key}.rate", hex(rate))
        out(f"{key}.volume", hex(vol))
        m = struct.unpack(">9I", data[b + 16:b + 52])
        out(f"{key}.matrix", ",".join(hex(x) for x in m))
        out(f"{key}.next_track_id", struct.unpack(">I", data[b + 76:b + 80])[0])
        out(f"{key}.size", end - p + 8)
    elif k == "tkhd":
        out(f"{key}.version", v)
        out(f"{key}.flags", flags)
        if v == 1:
            ct, mt, tid, _, dur = struct.unpack(">QQIIQ", data[b:b + 32]); b += 32
        else:
            ct, mt, tid, _, dur = struct.unpack(">IIIII", data[b:b + 20]); b += 20
        out(f"{key}.track_id", tid)
        out(f"{key}.duration", dur)
        layer, alt, vol = struct.unpack(">hhH", data[b + 8:b + 14])
        out(f"{key}.alternate_group", alt)
        out(f"{key}.volume", hex(vol))
        w, h = struct.unpack(">II", data[b + 52:b + 60])
        out(f"{key}.width", w / 65536)
        out(f"{key}.height", h / 65536)
    elif k == "elst":
        out(f"{key}.version", v)
        n = struct.unpack(">I", data[b:b + 4])[0]; b += 4
        entries = []
        for _ in range(n):
            if v == 1:
                d, t = struct.unpack(">Qq", data[b:b + 16]); b += 16
            else:
                d, t = struct.unpack(">Ii", data[b:b + 8]); b += 8
            r = struct.unpack(">I", data[b:b + 4])[0]; b += 4
            entries.append(f"{d}:{t}:{r:#x}")
        out(f"{key}.entries", ";".join(entries))
    elif k == "mdhd":
        out(f"{key}.version", v)
        if v == 1:
            ct, mt, ts, dur = struct.unpack(">QQIQ", data[b:b + 28]); b += 28
        else:
            ct, mt, ts, dur = struct.unpack(">IIII", data[b:b + 16]); b += 16
        out(f"{key}.timescale", ts)
        out(f"{key}.duration", dur)
        out(f"{key}.language", hex(struct.unpack(">H", data[b:b + 2])[0]))
    elif k == "hdlr":
        out(f"{key}.pre_defined", data[b:b + 4].hex())
        out(f"{key}.handler", data[b + 4:b + 8].decode("latin1"))
        out(f"{key}.name", data[b + 20:end].hex())
    elif k == "vmhd" or k == "smhd":
        out(f"{key}.flags", flags)
        out(f"{key}.body", data[b:end].hex())
    elif k == "dref":
        out(f"{key}.body", data[b:end].hex())
    elif k == "stsd":
        out(f"{key}.count", struct.unpack(">I", data[b:b + 4])[0])
        for i, (ek, ep, eh, es) in enumerate(boxes(data, b + 4, end)):
            sample_entry(data, ek, ep + eh, ep + es, f"{key}.entry")
    elif k in ("stts", "ctts", "stsc", "stss", "stco", "co64"):
        n = struct.unpack(">I", data[b:b + 4])[0]; b += 4
        width = {"stts": 2, "ctts": 2, "stsc": 3, "stss": 1, "stco": 1, "co64": 1}[k]
        fmt = ">Q" if k == "co64" else ">I"
        step = 8 if k == "co64" else 4
        rows = []
        for _ in range(n):
            row = []
            for _ in range(width):
                row.append(str(struct.unpack(fmt, data[b:b + step])[0])); b += step
            rows.append(":".join(row))
        out(f"{key}.count", n)
        out(f"{key}.entries", ";".join(rows))
        if b != end:
            out("error", f"{k}-size-mismatch")
    elif k == "stsz":
        size, n = struct.unpack(">II", data[b:b + 8]); b += 8
        out(f"{key}.sample_size", size)
        out(f"{key}.count", n)
        if size == 0:
            out(f"{key}.sizes", ",".join(str(x) for x in struct.unpack(f">{n}I", data[b:b + 4 * n])))
            b += 4 * n
        if b != end:
            out("error", "stsz-size-mismatch")


def walk(data, start, end, key):
    counts = {}
    for kind, pos, header, size in boxes(data, start, end):
        name = kind.decode("latin1")
        if name == "trak":
            counts[name] = counts.get(name, 0) + 1
            name = f"trak{counts['trak']}"
        sub = f"{key}.{name}" if key else name
        out(f"{sub}.box", f"{pos}:{size}:{header}")
        if kind in CONTAINERS:
            walk(data, pos + header, pos + size, sub)
        elif kind == b"ftyp":
            body = data[pos + 8:pos + size]
            out(f"{sub}.major", body[:4].decode("latin1"))
            out(f"{sub}.minor", struct.unpack(">I", body[4:8])[0])
            out(f"{sub}.brands", ",".join(body[i:i + 4].decode("latin1") for i in range(8, len(body), 4)))
        elif kind != b"mdat" and kind != b"free" and kind != b"wide":
            leaf(data, kind, pos + header, pos + size, sub)


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        f.seek(0, 2)
        total = f.tell()
        f.seek(0)
        # Large sparse files: read the head and the moov region only.
        if total > 64 << 20:
            head = f.read(1 << 20)
            pos = 0
            order = []
            while pos + 8 <= total:
                f.seek(pos)
                h = f.read(16)
                size, kind = struct.unpack(">I4s", h[:8])
                hs = 8
                if size == 1:
                    size = struct.unpack(">Q", h[8:16])[0]
                    hs = 16
                order.append((kind, pos, hs, size))
                if size < 8:
                    break
                pos += size
            out("order", ",".join(f"{k.decode('latin1')}:{p}:{s}:{h}" for k, p, h, s in order))
            for kind, pos, hs, size in order:
                if kind == b"moov":
                    f.seek(pos)
                    blob = bytearray(pos) if False else None
                    data = f.read(size)
                    # Rebase: parse the moov alone.
                    walk(data, 0, len(data), "")
                elif kind == b"ftyp":
                    walk(head, pos, pos + size, "")
            return
        data = f.read()
    out("file_size", len(data))
    order = [f"{k.decode('latin1')}:{p}:{s}:{h}" for k, p, h, s in boxes(data, 0, len(data))]
    out("order", ",".join(order))
    walk(data, 0, len(data), "")


if __name__ == "__main__":
    main()
