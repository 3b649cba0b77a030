#!/usr/bin/python3
"""Fixtures and reference readings for the image codec tests.

make DIR      writes picture files made by PIL, ImageMagick and netpbm into
              DIR, each with NAME.rgba (the picture as PIL, or netpbm through
              PIL, reads it: R,G,B,A bytes) and a line "NAME WIDTH HEIGHT" in
              DIR/list.txt.
huge DIR W H  writes huge.EXT files into DIR for every format read, each a few
              bytes whose header declares a picture of W x H.
dump FILE OUT writes FILE as read by PIL (netpbm first for WBMP and plain
              PNM, ImageMagick for PSD) as R,G,B,A bytes to OUT and prints
              "WIDTH HEIGHT" and a line per fact: dpi, frames, durations,
              loop, layers.
"""
import os
import random
import struct
import subprocess
import sys

from PIL import Image


def run(args, **kw):
    subprocess.run(args, check=True, **kw)


def source(w, h, seed, alpha=False, colours=None):
    rnd = random.Random(seed)
    if colours:
        pal = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(colours)]
        px = [pal[rnd.randrange(colours)] for _ in range(w * h)]
    else:
        px = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(w * h)]
    im = Image.new('RGB', (w, h))
    im.putdata(px)
    if alpha:
        a = Image.new('L', (w, h))
        a.putdata([rnd.choice([0, 64, 128, 255]) for _ in range(w * h)])
        im.putalpha(a)
    return im


def rgba(im):
    return im.convert('RGBA').tobytes()


class Maker:
    def __init__(self, d):
        self.d = d
        self.lines = []

    def path(self, name):
        return os.path.join(self.d, name)

    def add(self, name, expected):
        """expected: a PIL image or (w, h, rgba bytes)."""
        if isinstance(expected, tuple):
            w, h, data = expected
        else:
            w, h = expected.size
            data = rgba(expected)
        with open(self.path(name + '.rgba'), 'wb') as f:
            f.write(data)
        self.lines.append('%s %d %d' % (name, w, h))

    def pil(self, name):
        im = Image.open(self.path(name))
        im.load()
        self.add(name, im)

    def finish(self):
        with open(self.path('list.txt'), 'w') as f:
            f.write('\n'.join(self.lines) + '\n')


def bmp_4bit(path, im):
    """A 4-bit BMP with 12 used colours (PIL writes none)."""
    p = im.convert('P', palette=Image.ADAPTIVE, colors=12)
    w, h = p.size
    pal = p.getpalette()[:36]
    stride = ((w * 4 + 31) // 32) * 4
    rows = b''
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            v = p.getpixel((x, y))
            row[x // 2] |= v << (4 if x % 2 == 0 else 0)
        rows += bytes(row)
    table = b''.join(bytes((pal[i * 3 + 2], pal[i * 3 + 1], pal[i * 3], 0)) for i in range(12))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 0, len(rows), 2835, 2835, 12, 0)
    offset = 14 + len(info) + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + info + table + rows)


def bmp_16bit(path, im):
    """16-bit 5-6-5 bit-field BMP, top-down."""
    w, h = im.size
    stride = ((w * 16 + 31) // 32) * 4
    rows = b''
    for y in range(h):
        row = bytearray(stride)
        for x in range(w):
            r, g, b = im.getpixel((x, y))[:3]
            struct.pack_into('<H', row, x * 2, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
        rows += bytes(row)
    info = struct.pack('<IiiHHIIiiII', 40, w, -h, 1, 16, 3, len(rows), 0, 0, 0, 0)
    masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
    offset = 14 + len(info) + len(masks)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + info + masks + rows)


def expand_565(im):
    """The 5-6-5 values of im widened with rounding: v x 255 / (2^n - 1)."""
    w, h = im.size
    out = b''
    for r, g, b in im.getdata():
        out += bytes((((r >> 3) * 255 + 15) // 31, ((g >> 2) * 255 + 31) // 63, ((b >> 3) * 255 + 15) // 31, 255))
    return (w, h, out)


def bmp_masked(path, w, h, bits, values, masks, header_size, compression=3):
    """A bottom-up BMP of stored pixel values (rows from the top) with
    channel masks (red, green, blue, alpha) in the header, or after a
    40-byte one."""
    stride = ((w * bits + 31) // 32) * 4
    rows = b''
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            struct.pack_into('<H' if bits == 16 else '<I', row, x * bits // 8, values[y * w + x])
        rows += bytes(row)
    info = struct.pack('<IiiHHIIiiII', header_size, w, h, 1, bits, compression, len(rows), 0, 0, 0, 0)
    if header_size == 40:
        extra = struct.pack('<III', *masks[:3]) if compression == 3 else b''
    else:
        extra = struct.pack('<IIII', *masks)[:header_size - 40] + bytes(max(0, header_size - 56))
    offset = 14 + len(info) + len(extra)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + info + extra + rows)


def widen(v, mask):
    """A channel of v under mask scaled to 0..255 by its maximum, rounded."""
    if not mask:
        return 255
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((v & mask) >> shift) * 510 // top + 1 >> 1 if top else 255


def bmp_masked_cases(m):
    """Bit-field pictures: masks of the 52- and 56-byte headers, alpha in 16
    bits, odd-width fields, and 32-bit pictures whose fourth byte is unused."""
    rnd = random.Random(5)
    w, h = 7, 5
    def values(bits):
        return [rnd.randrange(1 << bits) for _ in range(w * h)]
    # Read by PIL: a plain 32-bit picture whose fourth byte is not alpha.
    bmp_masked(m.path('x32.bmp'), w, h, 32, values(32), (0, 0, 0, 0), 40, compression=0)
    m.pil('x32.bmp')
    # PIL reads no others (no 52-byte headers, no alpha in 16 bits, no odd
    # fields, and it cuts 5- and 6-bit fields short): widened here.
    for name, bits, masks, size in (
            ('v2_32.bmp', 32, (0xFF0000, 0xFF00, 0xFF, 0), 52),
            ('v2_565.bmp', 16, (0xF800, 0x07E0, 0x001F, 0), 52),
            ('a4444.bmp', 16, (0x0F00, 0x00F0, 0x000F, 0xF000), 56),
            ('a1555.bmp', 16, (0x7C00, 0x03E0, 0x001F, 0x8000), 108),
            ('odd16.bmp', 16, (0xFE00, 0x01F8, 0x0007, 0), 56),
            ('odd32.bmp', 32, (0xFFE00000, 0x001FFC00, 0x000003F8, 0x7), 124)):
        v = values(bits)
        bmp_masked(m.path(name), w, h, bits, v, masks, size)
        data = b''.join(bytes((widen(p, masks[0]), widen(p, masks[1]), widen(p, masks[2]), widen(p, masks[3])))
                        for p in v)
        m.add(name, (w, h, data))


def tga_first_index(m):
    """A colour map whose first entry is index 39: 72 entries for pixel
    indexes 39 to 110."""
    rnd = random.Random(6)
    w, h = 12, 6
    colours = b''.join(bytes(rnd.randrange(256) for _ in range(3)) for _ in range(72))
    header = struct.pack('<BBBHHBHHHHBB', 0, 1, 1, 39, 72, 24, 0, 0, w, h, 8, 0x20)
    with open(m.path('map39.tga'), 'wb') as f:
        f.write(header + colours + bytes(39 + i for i in range(w * h)))
    m.pil('map39.tga')


def tga_origins(m, im):
    """The same 24-bit picture stored with each of the four origins."""
    w, h = im.size
    for name, flags in (('tga_bl', 0x00), ('tga_br', 0x10), ('tga_tl', 0x20), ('tga_tr', 0x30)):
        rows = range(h) if flags & 0x20 else range(h - 1, -1, -1)
        cols = list(range(w - 1, -1, -1)) if flags & 0x10 else list(range(w))
        data = b''
        for y in rows:
            for x in cols:
                r, g, b = im.getpixel((x, y))[:3]
                data += bytes((b, g, r))
        header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, flags)
        with open(m.path(name + '.tga'), 'wb') as f:
            f.write(header + data)
        m.add(name + '.tga', im.convert('RGB'))


def make(d):
    m = Maker(d)
    rgb = source(13, 7, 1)
    rgba_src = source(9, 5, 2, alpha=True)
    few = source(11, 6, 3, colours=5)
    rgb.save(m.path('src_rgb.png'))
    rgba_src.save(m.path('src_rgba.png'))
    few.save(m.path('src_few.png'))

    # BMP: 1, 4, 8 (and RLE8), 16, 24, 32 bits; V5 header with alpha.
    rgb.convert('1').save(m.path('b1.bmp'))
    m.pil('b1.bmp')
    bmp_4bit(m.path('b4.bmp'), few)
    m.pil('b4.bmp')
    few.convert('P').save(m.path('b8.bmp'))
    m.pil('b8.bmp')
    run(['convert', m.path('src_few.png'), '-type', 'Palette', '-compress', 'RLE', 'BMP3:' + m.path('rle8.bmp')])
    m.pil('rle8.bmp')
    bmp_16bit(m.path('b16.bmp'), rgb)
    m.add('b16.bmp', expand_565(rgb))
    rgb.save(m.path('b24.bmp'))
    m.pil('b24.bmp')
    run(['convert', m.path('src_rgba.png'), 'BMP:' + m.path('v5.bmp')])
    m.pil('v5.bmp')
    bmp_masked_cases(m)

    # PCX: 1-bit, 8-bit palette, 24-bit.
    rgb.convert('1').save(m.path('p1.pcx'))
    m.pil('p1.pcx')
    few.convert('P').save(m.path('p8.pcx'))
    m.pil('p8.pcx')
    rgb.save(m.path('p24.pcx'))
    m.pil('p24.pcx')
    run(['convert', m.path('src_rgb.png'), 'PCX:' + m.path('im24.pcx')])
    m.pil('im24.pcx')

    # PNM: raw and plain forms from netpbm, 16-bit samples.
    rgb.save(m.path('n6.ppm'))
    m.pil('n6.ppm')
    rgb.convert('L').save(m.path('n5.pgm'))
    m.pil('n5.pgm')
    rgb.convert('1').save(m.path('n4.pbm'))
    m.pil('n4.pbm')
    for src, dst in (('n6.ppm', 'n3.ppm'), ('n5.pgm', 'n2.pgm'), ('n4.pbm', 'n1.pbm')):
        with open(m.path(dst), 'wb') as out:
            run(['pnmtoplainpnm', m.path(src)], stdout=out, stderr=subprocess.DEVNULL)
        m.add(dst, Image.open(m.path(src)))
    with open(m.path('n6_16.ppm'), 'wb') as out:
        run(['pamdepth', '65535', m.path('n6.ppm')], stdout=out, stderr=subprocess.DEVNULL)
    m.add('n6_16.ppm', rgb)

    # PSD: RGB, RGBA, 16-bit grey and CMYK, from ImageMagick.
    run(['convert', m.path('src_rgb.png'), m.path('rgb.psd')])
    m.add('rgb.psd', rgb)
    run(['convert', m.path('src_rgba.png'), m.path('rgba.psd')])
    m.add('rgba.psd', rgba_src)
    run(['convert', m.path('src_rgb.png'), '-colorspace', 'gray', '-depth', '16', m.path('grey16.psd')])
    grey = subprocess.run(['convert', m.path('grey16.psd') + '[0]', '-depth', '16', '-endian', 'MSB', 'gray:-'],
                          check=True, stdout=subprocess.PIPE).stdout
    hi = grey[0::2]
    m.add('grey16.psd', (13, 7, b''.join(bytes((v, v, v, 255)) for v in hi)))
    run(['convert', m.path('src_rgb.png'), '-colorspace', 'CMYK', m.path('cmyk.psd')])
    cmyk = Image.open(m.path('cmyk.psd'))
    cmyk.load()
    data = b''
    for c, mm, y, k in zip(*[iter(cmyk.tobytes())] * 4):
        kk = 255 - k
        data += bytes([((255 - v) * kk * 257 + 255) >> 16 for v in (c, mm, y)] + [255])
    m.add('cmyk.psd', (13, 7, data))

    # Sun raster: standard (B,G,R), RGB order, byte-encoded, colour-mapped, 1-bit.
    big = source(20, 15, 4)  # more colours than a colour map holds: 24-bit rows
    big.save(m.path('src.ppm'))
    with open(m.path('std.ras'), 'wb') as out:
        run(['pnmtorast', '-standard', m.path('src.ppm')], stdout=out, stderr=subprocess.DEVNULL)
    m.add('std.ras', big)
    runs = Image.new('RGB', (300, 3))
    runs.putdata([((x // 7) * 3 % 256, (x // 7 + y * 50) % 256, 200) for y in range(3) for x in range(300)])
    runs.save(m.path('runs.ppm'))
    with open(m.path('enc.ras'), 'wb') as out:
        run(['pnmtorast', '-rle', m.path('runs.ppm')], stdout=out, stderr=subprocess.DEVNULL)
    m.add('enc.ras', runs)
    # Type 3 (R,G,B order): the standard file with its type and pixel order changed.
    std = bytearray(open(m.path('std.ras'), 'rb').read())
    w, h = big.size
    row = (w * 3 + 1) // 2 * 2
    struct.pack_into('>I', std, 20, 3)
    for y in range(h):
        for x in range(w):
            at = 32 + y * row + x * 3
            std[at], std[at + 2] = std[at + 2], std[at]
    open(m.path('rgb.ras'), 'wb').write(bytes(std))
    m.pil('rgb.ras')
    run(['convert', m.path('src_few.png'), '-type', 'Palette', 'RAS:' + m.path('map8.ras')])
    m.add('map8.ras', few)
    run(['convert', m.path('src_rgb.png'), '-monochrome', 'RAS:' + m.path('mono.ras')])
    m.pil('mono.ras')

    # TGA: four origins, run-length coded, colour-mapped, grey.
    tga_origins(m, rgb)
    rgba_src.save(m.path('rle32.tga'), compression='tga_rle')
    m.pil('rle32.tga')
    few.convert('P').save(m.path('map.tga'))
    m.pil('map.tga')
    rgb.convert('L').save(m.path('grey.tga'), compression='tga_rle')
    m.pil('grey.tga')
    tga_first_index(m)

    # WBMP from netpbm.
    with open(m.path('w.wbmp'), 'wb') as out:
        run(['pbmtowbmp', m.path('n4.pbm')], stdout=out, stderr=subprocess.DEVNULL)
    m.add('w.wbmp', Image.open(m.path('n4.pbm')))

    # Through the system codecs.
    rgba_src.save(m.path('s.png'))
    m.pil('s.png')
    rgb.save(m.path('s.tif'), dpi=(300, 300))
    m.pil('s.tif')
    rgb.save(m.path('dpi-huge.tif'), dpi=(3e9, 3e9))  # more than an int holds
    m.pil('dpi-huge.tif')
    few.save(m.path('s.gif'))
    m.pil('s.gif')
    # TIFF layouts from ImageMagick: several LZW strips, Deflate tiles (the
    # last ones partly outside the picture), one plane per channel,
    # PackBits with alpha; premultiplied alpha.
    im_rgb = ['convert', m.path('src.png'), '-type', 'TrueColor', '-depth', '8']
    big.save(m.path('src.png'))
    run(im_rgb + ['-compress', 'lzw', '-define', 'tiff:rows-per-strip=4', m.path('strips.tif')])
    m.pil('strips.tif')
    run(im_rgb + ['-compress', 'zip', '-define', 'tiff:tile-geometry=16x16', m.path('tiles.tif')])
    m.pil('tiles.tif')
    run(im_rgb + ['-interlace', 'plane', '-define', 'tiff:rows-per-strip=6', m.path('planar.tif')])
    m.pil('planar.tif')
    run(['convert', m.path('src_rgba.png'), '-type', 'TrueColorAlpha', '-depth', '8', '-compress', 'rle',
         '-define', 'tiff:rows-per-strip=2', m.path('alpha.tif')])
    m.pil('alpha.tif')
    # Not in the list: dividing out the alpha leaves a level's difference.
    run(['convert', m.path('src_rgba.png'), '-type', 'TrueColorAlpha', '-depth', '8', '-define',
         'tiff:alpha=associated', m.path('premultiplied.tif')])
    damaged_tiffs(m)
    m.finish()


def tiff_entries(data):
    """The first directory of a little-endian TIFF: tag -> (type, count,
    offset of the value or of the values)."""
    assert data[:4] == b'II*\0'
    ifd = struct.unpack_from('<I', data, 4)[0]
    entries = {}
    for k in range(struct.unpack_from('<H', data, ifd)[0]):
        at = ifd + 2 + 12 * k
        tag, kind, count = struct.unpack_from('<HHI', data, at)
        size = count * (2 if kind == 3 else 4)
        entries[tag] = (kind, count, at + 8 if size <= 4 else struct.unpack_from('<I', data, at + 8)[0])
    return entries


def tiff_set(data, tag, index, value):
    kind, count, at = tiff_entries(data)[tag]
    assert index < count
    struct.pack_into('<H' if kind == 3 else '<I', data, at + index * (2 if kind == 3 else 4), value)


def damaged_tiffs(m):
    """TIFF files whose strips are missing or broken (not in the list: no
    reader gives a picture for them)."""
    # One strip of 7 rows where the picture declares 7000: the file leaves
    # out the other 999.
    gaps = bytearray(open(m.path('s.tif'), 'rb').read())
    kind, _, at = tiff_entries(gaps)[257]
    struct.pack_into('<H' if kind == 3 else '<I', gaps, at, 7000)
    open(m.path('strips-left-out.tif'), 'wb').write(gaps)
    # The last strip starts 10 bytes before the end of the file.
    strips = bytearray(open(m.path('strips.tif'), 'rb').read())
    past = bytearray(strips)
    tiff_set(past, 273, 3, len(past) - 10)
    open(m.path('strip-past-end.tif'), 'wb').write(past)
    # The second strip holds one byte of its LZW codes.
    cut = bytearray(strips)
    tiff_set(cut, 279, 1, 1)
    open(m.path('strip-cut-short.tif'), 'wb').write(cut)


def huge(d, w, h):
    """Small files whose headers declare a picture of w x h: huge.EXT for
    each format read (the system codecs' made by PIL and patched)."""
    import io
    import zlib

    def save(name, data):
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)

    def pil(fmt, **kw):
        buf = io.BytesIO()
        source(8, 8, 9).save(buf, fmt, **kw)
        return bytearray(buf.getvalue())

    jpg = pil('JPEG', quality=50)
    at = jpg.index(b'\xff\xc0')
    struct.pack_into('>HH', jpg, at + 5, h, w)
    save('huge.jpg', jpg)
    png = pil('PNG')
    struct.pack_into('>II', png, 16, w, h)
    struct.pack_into('>I', png, 29, zlib.crc32(bytes(png[12:29])))
    save('huge.png', png)
    tif = pil('TIFF')
    ifd = struct.unpack_from('<I', tif, 4)[0]
    for k in range(struct.unpack_from('<H', tif, ifd)[0]):
        at = ifd + 2 + 12 * k
        tag = struct.unpack_from('<H', tif, at)[0]
        if tag in (256, 257):
            struct.pack_into('<HHII', tif, at, tag, 4, 1, w if tag == 256 else h)
    save('huge.tif', tif)
    gif = pil('GIF')
    struct.pack_into('<HH', gif, 6, w, h)
    at = gif.index(b'\x2c\x00\x00\x00\x00')
    struct.pack_into('<HH', gif, at + 5, w, h)
    save('huge.gif', gif)
    jp2 = pil('JPEG2000')
    at = jp2.index(b'ihdr')
    struct.pack_into('>II', jp2, at + 4, h, w)
    at = jp2.index(b'\xff\x51')
    struct.pack_into('>IIIIII', jp2, at + 6, w, h, 0, 0, w, h)  # one tile
    save('huge.jp2', jp2)
    # The program's own formats: headers and a few bytes.
    save('huge.bmp', b'BM' + struct.pack('<IHHI', 0, 0, 0, 54) +
         struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0) + bytes(16))
    pcx = bytearray(128)
    pcx[0:4] = bytes((10, 5, 1, 8))
    struct.pack_into('<HHHH', pcx, 4, 0, 0, w - 1, h - 1)
    pcx[65] = 3
    struct.pack_into('<H', pcx, 66, w)
    save('huge.pcx', bytes(pcx) + bytes(16))
    save('huge.ppm', b'P6\n%d %d\n255\n' % (w, h) + bytes(16))
    save('huge.psd', b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, h, w, 8, 3) + bytes(16))
    save('huge.ras', struct.pack('>8I', 0x59A66A95, w, h, 24, 0, 1, 0, 0) + bytes(16))
    save('huge.tga', struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0x20) + bytes(16))

    def wbmp_int(v):
        groups = []
        while True:
            groups.insert(0, v & 0x7F)
            v >>= 7
            if not v:
                break
        return bytes(g | (0x80 if i < len(groups) - 1 else 0) for i, g in enumerate(groups))
    save('huge.wbmp', b'\0\0' + wbmp_int(w) + wbmp_int(h) + bytes(16))


def dump(path, out):
    facts = []
    ext = os.path.splitext(path)[1].lower()
    if ext == '.wbmp':
        pbm = subprocess.run(['wbmptopbm', path], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        im = Image.open(__import__('io').BytesIO(pbm))
    elif ext in ('.pbm', '.pgm', '.ppm', '.pnm'):
        png = subprocess.run(['pnmtopng', path], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        im = Image.open(__import__('io').BytesIO(png))
    else:
        im = Image.open(path)
    try:
        im.load()
    except ValueError:
        # PIL cannot read some variants (TGA colour maps with alpha): ImageMagick.
        size = subprocess.run(['identify', '-format', '%w %h', path], check=True,
                              stdout=subprocess.PIPE).stdout.split()
        data = subprocess.run(['convert', path, '-depth', '8', 'rgba:-'], check=True,
                              stdout=subprocess.PIPE).stdout
        im = Image.frombytes('RGBA', (int(size[0]), int(size[1])), data)
    if 'dpi' in im.info:
        facts.append('dpi %g %g' % tuple(float(v) for v in im.info['dpi']))
    frames = getattr(im, 'n_frames', 1)
    facts.append('frames %d' % frames)
    if ext == '.gif':
        durations = []
        for i in range(frames):
            im.seek(i)
            durations.append(str(im.info.get('duration', -1)))
        facts.append('durations ' + ' '.join(durations))
        if 'loop' in im.info:
            facts.append('loop %d' % im.info['loop'])
        im.seek(0)
    if ext == '.psd':
        facts.append('layers %d' % len(getattr(im, 'layers', [])))
    with open(out, 'wb') as f:
        f.write(rgba(im))
    print('%d %d' % im.size)
    for fact in facts:
        print(fact)


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    elif sys.argv[1] == 'huge':
        huge(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        dump(sys.argv[2], sys.argv[3])
