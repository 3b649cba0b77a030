#!/usr/bin/python3
# Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/): small
# valid inputs of each reader and a few damaged ones. Run again after a
# change of a format; the files are kept in the repository.
import io
import os
import struct
import zipfile

here = os.path.dirname(os.path.abspath(__file__))


def seed(target, name, data):
    folder = os.path.join(here, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


PREFS = ('<?xml version="1.0" encoding="UTF-8"?>\n<preferences domain="fuzz.domain">\n'
         '\t<entry key="A/k1" value="value 1"/>\n\t<entry key="Mail/__Password" pvalue="q2Nh%0D%0Axy"/>\n'
         '\t<entry pkey="B%09k" value="t &amp; &lt;x&gt; &#233;"/>\n</preferences>\n')
SHARED = '<Software>\n\t<Ref value="abc"/>\n\t<Key pvalue="a%0D%0Ab"/>\n</Software>\n<Settings>\n\t<Runs value="5"/>\n</Settings>\n'
DOC = ('<?xml version="1.0"?>\n<!-- note -->\n<r a=\'1\' b="x&quot;y">text &amp; more<c/>'
       '<![CDATA[<raw>]]><?pi data?><d e="&#9;&#10;&#13;">caf\u00e9</d></r>\n')

for target in ('xml_text', 'xml_file'):
    seed(target, 'prefs.xml', PREFS)
    seed(target, 'shared.xml', SHARED)
    seed(target, 'document.xml', DOC)
    seed(target, 'damaged.xml', '<r><entry key="A/k3"< value="value 3"/></r>')
seed('xml_file', 'bom-utf8.xml', b'\xef\xbb\xbf' + DOC.encode('utf-8'))
seed('xml_file', 'utf16le.xml', b'\xff\xfe' + DOC.encode('utf-16-le'))
seed('xml_file', 'utf16be.xml', b'\xfe\xff' + DOC.encode('utf-16-be'))

seed('prefs_file', 'domain.xml', PREFS)
seed('prefs_file', 'empty.xml', '')
seed('prefs_file', 'damaged.xml', PREFS.replace('<entry key="A/k1" value="value 1"/>', '<entry key="A/k1"< value="value 1"/>'))

seed('shared_settings_file', 'shared.xml', SHARED)
seed('shared_settings_file', 'empty.xml', '')
seed('shared_settings_file', 'damaged.xml', '<Software><Ref value="a & b"/></Software>')

seed('named_record', 'pairs.dat', 'a=one+two&b=%c3%a9&flag&=lost&c=x=y&a=second')
seed('named_record', 'plain.dat', 'Name=Morning%20take&Count=12&Ratio=-2.25')
seed('named_record', 'long.dat', '%E2%9C%93' * 30 + '=v&' + '%80' * 70 + '=w')

seed('json', 'object.json', '{"name": "n", "list": [1, 2.5, -3e2, true, false, null], "nested": {"a": {"b": []}}}')
seed('json', 'strings.json', '["caf\\u00e9", "\\ud83d\\ude00", "tab\\t", ""]')
seed('json', 'numbers.json', '[99999999999999999999, -1e30, 0.1, 1e308]')
seed('json', 'damaged.json', '{"a": [1, 2}')

seed('plist', 'plist.xml', '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
     '\t<key>Name</key><string>Preset</string>\n\t<key>Count</key><integer>12</integer>\n'
     '\t<key>Ratio</key><real>0.5</real>\n\t<key>On</key><true/>\n\t<key>Off</key><false/>\n'
     '\t<key>When</key><date>2024-07-05T12:30:00Z</date>\n\t<key>Bytes</key><data>AAEC/w==</data>\n'
     '\t<key>List</key><array><string>a</string><integer>-1</integer></array>\n</dict>\n</plist>\n')
seed('plist', 'damaged.xml', '<plist version="1.0"><dict><key>a</key></dict></plist>')


def xpc_body(entries):
    out = struct.pack('<I', len(entries))
    for kind, key, value in entries:
        out += struct.pack('<BH', kind, len(key)) + key
        if kind == 1:
            out += struct.pack('<B', value)
        elif kind in (2, 3, 5):
            out += struct.pack('<q', value)
        elif kind == 4:
            out += struct.pack('<d', value)
        elif kind in (6, 8):
            out += struct.pack('<I', len(value)) + value
        elif kind == 7:
            out += value
        elif kind == 10:
            out += struct.pack('<B', 1) + xpc_body(value)
    return out


seed('xpc_message', 'message.bin', xpc_body([
    (1, b'flag', 1), (2, b'count', -5), (3, b'size', 1 << 40), (4, b'ratio', 0.25), (5, b'when', 1700000000),
    (6, b'data', b'\x00\x01\x02'), (7, b'uuid', bytes(range(16))), (8, b'text', b'hello'),
    (10, b'inner', [(8, b'name', b'x'), (10, b'deeper', [(1, b'b', 0)])])]))
seed('xpc_message', 'duplicate.bin', xpc_body([(1, b'a', 1), (1, b'a', 0)]))
seed('xpc_message', 'empty.bin', xpc_body([]))


def chunk(tag, kind, payload):
    return struct.pack('<HHQ', tag, kind, len(payload)) + payload


def tagged_file(kind, children):
    root = b''.join(children)
    return b'lsdf' + struct.pack('<HIH', 1, kind, 1) + chunk(0, 0, root) + b'lsdf'


SOURCE = chunk(80, 0, chunk(81, 6, b'/tmp/source.wav\x00') + chunk(86, 3, struct.pack('<q', 1700000000))
               + chunk(83, 3, struct.pack('<q', 1234)) + chunk(85, 2, struct.pack('<i', 0)))
INFO = tagged_file(43, [chunk(16, 2, struct.pack('<i', 44100)), chunk(17, 2, struct.pack('<i', 2)),
                        chunk(18, 3, struct.pack('<q', 256)), SOURCE, chunk(87, 3, struct.pack('<q', 5))])
seed('chunk_file', 'info.bin', INFO)
seed('chunk_file', 'kinds.bin', tagged_file(7, [chunk(1, 1, b'\x01'), chunk(2, 7, b'\xab\x00\xcd'),
                                                chunk(0xFFFF, 7, b'\x00' * 8), chunk(3, 6, b'text\x00')]))
seed('chunk_file', 'empty.bin', tagged_file(43, []))
seed('sound_info_file', 'info.bin', INFO)
seed('sound_info_file', 'format-only.bin', tagged_file(43, [chunk(16, 2, struct.pack('<i', 48000)),
                                                            chunk(17, 2, struct.pack('<i', 1))]))

for name, entries in (('plain.zip', [('a.txt', b'one'), ('dir/b.txt', b'two')]),
                      ('unsafe.zip', [('../evil', b'x'), ('/abs', b'y')])):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as z:
        for entry, data in entries:
            z.writestr(zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0)), data)
    seed('zip_directory', name, buffer.getvalue())


def block(arguments, count=None):
    out = struct.pack('<i', len(arguments) if count is None else count)
    for i in range(128):
        text = arguments[i].encode() if i < len(arguments) else b''
        out += text + b'\x00' * (260 - len(text))
    return out


seed('pipe_block', 'valid.bin', block(['movra', '-open', '/tmp/a file.mov']))
seed('pipe_block', 'count.bin', block(['movra'], count=200))
seed('pipe_block', 'short.bin', block(['movra'])[:1000])

for name, text in (('date.txt', '2024-7-5\n12:30:00'), ('short-year.txt', '99-12-31\n23:59'),
                   ('date-only.txt', '2024-2-30'), ('build.txt', 'Jul  5 2024')):
    seed('date', name, text)

seed('utf', 'mixed.txt', 'h\u00e9llo \u2713 \U0001F600 end')
seed('utf', 'invalid.bin', b'a\x80b\xc3\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80')
seed('utf', 'utf16.bin', 'wide \u2713 \U0001F600'.encode('utf-16-le'))

seed('capture_moniker', 'screen.txt', 'KOVScreenCapture 0 0 1920 1080 30.000000 1 0 0 0 0 0 1 1 1 0')
seed('capture_moniker', 'window.txt', 'KOVScreenCapture 10 20 330 260 12.5 2 0 640 480 1 1 0 1 0 77')
seed('capture_moniker', 'camera.txt', 'KOVIPCamrCapture&url=rtsp%3A%2F%2Fcam.local%2Fstream&user=me&password=p%26ss')
seed('capture_moniker', 'device.txt', 'FaceTime HD Camera')

seed('format', 'conversions.bin', bytes(range(0, 256, 3)))
seed('format', 'text.bin', b'\x11\x83\x85\x40' + b'hello world, text ' * 3)


# Image readers: small pictures in every layout the readers take, written by
# PIL where it writes the format and by hand where it does not.
def image_seeds():
    from PIL import Image
    rgb = Image.new('RGB', (7, 5))
    rgb.putdata([(x * 36, y * 50, (x * y * 9) & 255) for y in range(5) for x in range(7)])
    rgba = rgb.convert('RGBA')
    rgba.putalpha(128)
    pal = rgb.convert('P', palette=Image.ADAPTIVE, colors=16)
    grey = rgb.convert('L')
    mono = rgb.convert('1')

    def save(target, name, image, fmt, **kw):
        out = io.BytesIO()
        image.save(out, fmt, **kw)
        seed(target, name, out.getvalue())

    save('image_bmp', 'rgb24.bmp', rgb, 'BMP')
    save('image_bmp', 'pal8.bmp', pal, 'BMP')
    save('image_bmp', 'mono.bmp', mono, 'BMP')
    save('image_bmp', 'rgba32.bmp', rgba, 'BMP')
    save('image_gif', 'pal.gif', pal, 'GIF')
    save('image_gif', 'anim.gif', pal, 'GIF', save_all=True, append_images=[pal.rotate(180)], loop=0, duration=100)
    save('image_jpeg', 'rgb.jpg', rgb, 'JPEG', quality=80)
    save('image_jpeg', 'grey.jpg', grey, 'JPEG')
    save('image_pcx', 'rgb.pcx', rgb, 'PCX')
    save('image_pcx', 'pal.pcx', pal, 'PCX')
    save('image_png', 'rgba.png', rgba, 'PNG')
    save('image_png', 'pal.png', pal, 'PNG')
    save('image_pnm', 'rgb.ppm', rgb, 'PPM')
    save('image_pnm', 'grey.pgm', grey, 'PPM')
    seed('image_pnm', 'ascii.pbm', 'P1\n# c\n4 2\n1 0 1 0\n0 1 0 1\n')
    seed('image_pnm', 'ascii.ppm', 'P3\n2 1\n255\n255 0 0 0 255 0\n')
    save('image_tga', 'rgb.tga', rgb, 'TGA')
    save('image_tga', 'rle.tga', rgba, 'TGA', compression='tga_rle')
    save('image_tiff', 'rgb.tif', rgb, 'TIFF')
    save('image_tiff', 'lzw.tif', rgba, 'TIFF', compression='tiff_lzw')
    save('image_system_any', 'rgb.jpg', rgb, 'JPEG')
    save('image_system_any', 'rgba.png', rgba, 'PNG')
    save('image_system_any', 'rgb.tif', rgb, 'TIFF')
    # WBMP: type 0, fixed header 0, width and height as multi-byte integers, rows of bits.
    seed('image_wbmp', 'mono.wbmp', bytes([0, 0, 7, 5]) + bytes([0b10101010, 0b01010100, 0xFE, 0, 0x80]))
    # Sun raster: 32-byte big-endian header, standard type (1), no colour map, rows padded to 16 bits.
    rows = b''.join(bytes(b for x in range(7) for b in rgb.getpixel((x, y))[::-1]) + b'\0' for y in range(5))
    seed('image_ras', 'rgb24.ras', struct.pack('>8I', 0x59a66a95, 7, 5, 24, len(rows), 1, 0, 0) + rows)
    grey_rows = b''.join(bytes(grey.getpixel((x, y)) for x in range(7)) + b'\0' for y in range(5))
    ramp = bytes(range(256))
    seed('image_ras', 'mapped8.ras', struct.pack('>8I', 0x59a66a95, 7, 5, 8, len(grey_rows), 1, 1, 768) + ramp * 3 + grey_rows)
    # PSD: RGB, 8 bits, raw channel planes.
    planes = b''.join(bytes(rgb.getpixel((x, y))[c] for y in range(5) for x in range(7)) for c in range(3))
    seed('image_psd', 'rgb.psd', b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, 5, 7, 8, 3) +
         struct.pack('>III', 0, 0, 0) + struct.pack('>H', 0) + planes)


image_seeds()

# Scheduled-launch scripts: TAB-separated vectors, a relative program, a NUL.
seed('launch_script', 'vectors.txt', b'/usr/bin/touch\t/tmp/x\n# note\n\n/bin/true\n')
seed('launch_script', 'relative.txt', b'touch /tmp/x\n')
seed('launch_script', 'nul.txt', b'/bin/echo\ta\x00b\n')
