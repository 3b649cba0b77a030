#!/usr/bin/python3
"""Reference arithmetic of the live effects, written from their definitions
with NumPy. Reads the cases a test wrote into a folder (cases.json plus raw
pixel files, rows without padding) and checks every output byte for byte.
Prints one line per failing case; exit status 1 when any fails."""
import json
import os
import sys

import numpy as np

BPP = {0: 4, 1: 3, 2: 2, 3: 2, 4: 2, 5: 4}


def load(folder, name, code, w, h):
    raw = np.fromfile(os.path.join(folder, name), dtype=np.uint8)
    if BPP[code] == 2:
        return raw.view('<u2').reshape(h, w).astype(np.int64)
    return raw.reshape(h, w, BPP[code]).astype(np.int64)


def to_rgb(px, code):
    """8-bit red, green, blue (and alpha or None) of a picture."""
    if code in (0, 1):
        return px[..., 2], px[..., 1], px[..., 0], (px[..., 3] if code == 0 else None)
    if code == 5:
        return px[..., 0], px[..., 1], px[..., 2], px[..., 3]
    p = px
    if code == 2:
        r = ((p >> 8) | (p >> 13)) & 0xFF
        g = ((p >> 3) & 0xFF) | ((p >> 9) & 3)
    else:
        r = ((p >> 7) & 0xFF) | ((p >> 12) & 7)
        g = ((p >> 2) & 0xFF) | ((p >> 7) & 7)
    b = ((p << 3) & 0xFF) | ((p >> 2) & 7)
    return r, g, b, None


def from_rgb(px, code, r, g, b, bit15, opaque_rgba=False):
    """The picture with new channels; bit15: 'set' or 'keep' (ARGB1555)."""
    out = px.copy()
    if code in (0, 1):
        out[..., 0], out[..., 1], out[..., 2] = b, g, r
    elif code == 5:
        out[..., 0], out[..., 1], out[..., 2] = r, g, b
        if opaque_rgba:
            out[..., 3] = 255
    elif code == 2:
        out = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
    else:
        top = px & 0x8000
        if code == 3 and bit15 == 'set':
            top = np.full_like(px, 0x8000)
        out = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | top
    return out


def black_and_white(px, code, p):
    r, g, b, _ = to_rgb(px, code)
    y = (76 * r + 155 * g + 25 * b) >> 8
    return from_rgb(px, code, y, y, y, 'set')


def negative(px, code, p):
    r, g, b, _ = to_rgb(px, code)
    return from_rgb(px, code, 255 - r, 255 - g, 255 - b, 'keep')


def sepia(px, code, p):
    k = p['intensity']
    r, g, b, _ = to_rgb(px, code)
    R, G, B = r.astype(np.float64), g.astype(np.float64), b.astype(np.float64)
    r1 = np.minimum(255.0, 0.311 * R + 0.623 * G + 0.156 * B)
    g1 = np.minimum(255.0, 0.24 * R + 0.56 * G + 0.16 * B)
    b1 = np.minimum(255.0, 0.237 * R + 0.394 * G + 0.079 * B)
    f = lambda lim, x: np.trunc((lim - x) * k + x).astype(np.int64)
    return from_rgb(px, code, f(r1, R), f(g1, G), f(b1, B), 'set', True)


def hue_weights(angle):
    r = angle % 360  # Python's % already gives 0..359
    rows = []
    for i in range(3):
        q = (r + 120 * i) % 360
        if q <= 119:
            x = (120 - q) * 255 // 120
            rows.append((x, 255 - x, 0))
        elif q <= 239:
            x = (240 - q) * 255 // 120
            rows.append((0, x, 255 - x))
        else:
            x = (360 - q) * 255 // 120
            rows.append((255 - x, 0, x))
    return rows


def hue(px, code, p):
    w = hue_weights(p['angle'])
    r, g, b, _ = to_rgb(px, code)
    out = [np.minimum(255, (w[0][j] * r + w[1][j] * g + w[2][j] * b) >> 8) for j in range(3)]
    return from_rgb(px, code, out[0], out[1], out[2], 'keep')


def saturation_factor(v):
    if v > 0:
        return 3.0 ** (v / 100.0)
    if v == 0:
        return 1.0
    if v > -90:
        return 10.0 ** (v / 100.0)
    return 10.0 ** (((v + 90) ** 3 - 90) / 100.0)


def saturation(px, code, p):
    f = saturation_factor(p['value'])
    r, g, b, _ = to_rgb(px, code)
    rr, gg, bb = r.copy(), g.copy(), b.copy()
    flat = [a.reshape(-1) for a in (r, g, b)]
    outs = [a.reshape(-1) for a in (rr, gg, bb)]
    for i in range(flat[0].size):
        c = [int(flat[0][i]), int(flat[1][i]), int(flat[2][i])]
        if c[0] >= c[1] and c[0] >= c[2]:
            hi = 0
        elif c[1] < c[2]:
            hi = 2
        else:
            hi = 1
        rest = [k for k in range(3) if k != hi]
        mid, lo = (rest[0], rest[1]) if c[rest[0]] >= c[rest[1]] else (rest[1], rest[0])
        if c[hi] == c[lo]:
            continue
        m = (c[0] + c[1] + c[2]) // 3
        s = [int(np.trunc((x - m) * f + m + 0.5)) for x in c]
        s[hi] = min(s[hi], 255)
        s[mid] = min(max(s[mid], 0), 255)
        s[lo] = max(s[lo], 0)
        for k in range(3):
            outs[k][i] = s[k]
    return from_rgb(px, code, rr, gg, bb, 'keep')


def bcg_map(x, brightness, contrast, gamma):
    k = ((contrast + 100) / 100.0) ** 2
    v = min(max(x + brightness, 0), 255)
    d = min(max(((v / 255.0 - 0.5) * k + 0.5) * 255.0, 0.0), 255.0)
    return min(int((d / 255.0) ** (1.0 / gamma) * 255.0 + 0.5), 255)


def bcg(px, code, p):
    table = np.array([bcg_map(x, p['brightness'], p['contrast'], p['gamma']) for x in range(256)])
    r, g, b, _ = to_rgb(px, code)
    if code == 2:
        # Whole-pixel table: channels widened by bit replication.
        r5, g6, b5 = px >> 11, (px >> 5) & 63, px & 31
        rr = table[(r5 << 3) | (r5 >> 2)]
        gg = table[(g6 << 2) | (g6 >> 4)]
        bb = table[(b5 << 3) | (b5 >> 2)]
        return ((rr & ~7) << 8) | ((gg & ~3) << 3) | (bb >> 3)
    return from_rgb(px, code, table[r], table[g], table[b], 'set', True)


def place(W, H, w, h, p):
    x, y = p.get('x', 0), p.get('y', 0)
    mx, my = p['marginX'] * (W / 100.0), p['marginY'] * (H / 100.0)
    va, ha = p['valign'], p['halign']
    y = {0: int(my), 2: H - h - int(my), 1: (H >> 1) - (h >> 1)}.get(va, y)
    x = {0: int(mx), 2: W - w - int(mx), 1: (W >> 1) - (w >> 1)}.get(ha, x)
    dx = p['customX'] if p.get('customXUsed') else x
    dy = p['customY'] if p.get('customYUsed') else y
    sx = sy = 0
    if dx < 0:
        sx, dx = -dx, 0
    if dy < 0:
        sy, dy = -dy, 0
    vw, vh = min(w - sx, W - dx), min(h - sy, H - dy)
    return dx, dy, sx, sy, vw, vh


def blend(px, code, p, overlay):
    H, W = px.shape[:2]
    h, w = overlay.shape[:2]
    dx, dy, sx, sy, vw, vh = place(W, H, w, h, p)
    out = px.copy()
    if vw <= 0 or vh <= 0:
        return out
    A, pre = p['alpha'], p['premultiplied']
    f = px[dy:dy + vh, dx:dx + vw]
    o = overlay[sy:sy + vh, sx:sx + vw]
    if code in (0, 5):
        res = f.copy()
        oa = o[..., 3:4]
        if not pre:
            e = oa * A
            res[..., :3] = (e * o[..., :3] + (65025 - e) * f[..., :3]) // 65025
        else:
            s = np.minimum(255, (255 - oa) * f[..., :3] // 255 + o[..., :3])
            res[..., :3] = s if A == 255 else (A * s + (255 - A) * f[..., :3]) // 255
        res[..., 3] = 255
    elif code == 1:
        if not pre:
            c = A * 255
            res = (c * o + (65025 - c) * f) // 65025
        else:
            res = o.copy() if A == 255 else (A * o + (255 - A) * f) // 255
    else:
        orr, og, ob, _ = to_rgb(o, code)
        fr, fg, fb, _ = to_rgb(f, code)
        if code == 3:
            opaque = (o & 0x8000) != 0
        if not pre:
            c = (np.where(opaque, 255, 0) * A) if code == 3 else np.full_like(o, A * 255)
            mix = lambda a, b: (a * c + b * (65025 - c)) // 65025
            r, g, b = mix(orr, fr), mix(og, fg), mix(ob, fb)
        else:
            if code == 3:
                orr = np.minimum(255, orr + np.where(opaque, 0, fr))
                og = np.minimum(255, og + np.where(opaque, 0, fg))
                ob = np.minimum(255, ob + np.where(opaque, 0, fb))
            if A == 255:
                r, g, b = orr, og, ob
            else:
                mix = lambda a, b: (A * a + b * (255 - A)) // 255
                r, g, b = mix(orr, fr), mix(og, fg), mix(ob, fb)
        if code == 2:
            res = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
            if pre and A == 255:
                res = o.copy()
        else:
            res = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | 0x8000
            if code == 4 and pre and A == 255:
                res = (o & 0x7FFF) | (f & 0x8000)
    out[dy:dy + vh, dx:dx + vw] = res
    return out


def chroma(cases_folder, p):
    """Cb and Cr of all 2^24 colours (files cb, cr indexed by R << 16 | G << 8 | B)."""
    n = np.arange(1 << 24, dtype=np.int64)
    R, G, B = n >> 16, (n >> 8) & 255, n & 255
    def div(a):
        return np.where(a >= 0, a // 10000000, -((-a) // 10000000))
    cb = 128 + div(5000000 * B - 1687359 * R - 3312641 * G - 5000000)
    cr = 128 + div(5000000 * R - 813124 * B - 4186876 * G - 5000000)
    got_cb = np.fromfile(os.path.join(cases_folder, p['cb']), dtype=np.uint8).astype(np.int64)
    got_cr = np.fromfile(os.path.join(cases_folder, p['cr']), dtype=np.uint8).astype(np.int64)
    bad = int(np.count_nonzero(got_cb != cb) + np.count_nonzero(got_cr != cr))
    return bad


def match(px, code, p):
    kr, kg, kb = p['key']
    grey = p['grey']
    low, high = p['low'], p['high']
    B, G, R, A = px[..., 0], px[..., 1], px[..., 2], px[..., 3]
    def div(a, d):
        return np.where(a >= 0, a // d, -((-a) // d))
    if grey:
        d = 3 * (B - kb) ** 2 + 4 * (G - kg) ** 2 + 2 * (R - kr) ** 2
        f = 255 - (255 * d + 584970) // 585225
    else:
        cb = 128 + div(5000000 * B - 1687359 * R - 3312641 * G - 5000000, 10000000)
        cr = 128 + div(5000000 * R - 813124 * B - 4186876 * G - 5000000, 10000000)
        kcb = 128 + div(np.int64(5000000 * kb - 1687359 * kr - 3312641 * kg - 5000000), 10000000)
        kcr = 128 + div(np.int64(5000000 * kr - 813124 * kb - 4186876 * kg - 5000000), 10000000)
        d = (kcb - cb) ** 2 + (kcr - cr) ** 2
        f = (d - low) * 255 // (high - low)
    out = px.copy()
    band = (d >= low) & (d < high)
    for c in range(3):
        out[..., c] = np.where(d < low, 0, np.where(band, px[..., c] * f * A // 65025, px[..., c]))
    out[..., 3] = np.where(d < low, 0, np.where(band, np.minimum(f, A), A))
    return out


OPS = {'bw': black_and_white, 'negative': negative, 'sepia': sepia, 'hue': hue,
       'saturation': saturation, 'bcg': bcg, 'match': match}


def main(folder):
    with open(os.path.join(folder, 'cases.json')) as f:
        cases = json.load(f)
    failures = 0
    for case in cases:
        op, code, w, h = case['op'], case['code'], case['w'], case['h']
        if op == 'chroma':
            bad = chroma(folder, case)
            if bad:
                failures += 1
                print('chroma: %d colours differ' % bad)
            continue
        src = load(folder, case['in'], code, w, h)
        got = load(folder, case['out'], code, w, h)
        if op == 'blend':
            ov = load(folder, case['overlay'], code, case['ow'], case['oh'])
            want = blend(src, code, case, ov)
        else:
            want = OPS[op](src, code, case)
        if not np.array_equal(want & 0xFFFF, got):
            failures += 1
            where = np.argwhere(want != got)[0]
            print('%s format %d %s: first difference at %s: want %s got %s' % (
                op, code, json.dumps({k: v for k, v in case.items() if k not in ('in', 'out', 'overlay')}),
                where.tolist(), want[tuple(where[:2])].tolist(), got[tuple(where[:2])].tolist()))
    print('%d cases, %d failed' % (len(cases), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
