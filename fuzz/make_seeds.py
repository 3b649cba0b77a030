#!/usr/bin/python3
# Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/): small
# valid inputs of each reader and a few damaged ones. Run again after a
# change of a format; the files are kept in the repository.
import io
import os
import struct
import tempfile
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

LOG_ENTRY = ('<Recording><FileName>%s</FileName>\n<FileTime>2026-01-02 03:04:05</FileTime>\n'
             '<Device>Screen</Device>\n<Duration>00:00:03.250</Duration>\n</Recording>\n')
seed('recordings_log', 'two.log', LOG_ENTRY % '/v/a.mp4' + LOG_ENTRY % '/v/b &amp; c.mp4')
seed('recordings_log', 'duplicates.log', LOG_ENTRY % '/v/a.mp4' + '<Other x="1">kept</Other>\n' + LOG_ENTRY % '/v/a.mp4')
seed('recordings_log', 'empty-time.log', '<Recording><FileName>/v/a.mp4</FileName>\n<FileTime/><Device/></Recording>\n')
seed('recordings_log', 'damaged.log', LOG_ENTRY % '/v/a.mp4' + '<Recording><FileName>/v/b')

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
# A link entry whose "made by" system is not Unix (external attributes with
# a Unix link mode all the same).
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, 'w') as z:
    link = zipfile.ZipInfo('lnk', date_time=(2024, 1, 1, 0, 0, 0))
    link.create_system = 5
    link.external_attr = 0o120777 << 16
    z.writestr(link, b'/etc/passwd')
seed('zip_directory', 'link_not_unix.zip', buffer.getvalue())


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
# Text edits: insert position, remove position and length, then the text and
# the inserted bytes (halves of the rest).
seed('text_edit', 'runs.bin', b'\x0a\x02\x03' + b'ab  cd\r\nef\tgxy')
seed('text_edit', 'utf8.bin', b'\x01\x00\xff' + 'h\u00e9 \u2713\n\rz\t'.encode('utf-8'))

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



def riff(chunks):
    body = b'WAVE' + b''.join(c + (b'\0' if len(c) % 2 else b'') for c in chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def wav_chunk(tag, payload):
    return tag + struct.pack('<I', len(payload)) + payload


def wav_fmt(tag, channels, rate, align, bits, extra=b''):
    return wav_chunk(b'fmt ', struct.pack('<HHIIHHH', tag, channels, rate, rate * align, align, bits, len(extra)) + extra)


def audio_seeds():
    tone16 = b''.join(struct.pack('<h', (i * 2311) % 20000 - 10000) for i in range(64))
    seed('audio_wav', 'pcm16.wav', riff([wav_fmt(1, 2, 8000, 4, 16), wav_chunk(b'LIST', b'INFOISFT\3\0\0\0ab\0'),
                                         wav_chunk(b'data', tone16)]))
    seed('audio_wav', 'u8.wav', riff([wav_fmt(1, 1, 11025, 1, 8), wav_chunk(b'data', bytes(range(0, 255, 4)))]))
    seed('audio_wav', 'alaw.wav', riff([wav_fmt(6, 1, 8000, 1, 8), wav_chunk(b'fact', struct.pack('<I', 40)),
                                        wav_chunk(b'data', bytes(range(40)))]))
    guid = struct.pack('<HII', 16, 7, 1) + bytes.fromhex('000010008000' '00aa00389b71')
    seed('audio_wav', 'extensible.wav', riff([wav_fmt(0xFFFE, 3, 8000, 6, 16, guid), wav_chunk(b'data', tone16[:120])]))
    block = struct.pack('<hBB', 100, 20, 0) + bytes((i * 37) & 0xFF for i in range(60))
    seed('audio_wav', 'ima.wav', riff([wav_fmt(17, 1, 8000, 64, 4, struct.pack('<H', 121)),
                                       wav_chunk(b'data', block * 2 + block[:9])]))
    # Two data chunks: the reader joins them.
    seed('audio_wav', 'chained.wav', riff([wav_fmt(1, 1, 8000, 2, 16), wav_chunk(b'data', tone16[:32])]) +
         wav_chunk(b'data', tone16[32:]))


def crc(data, poly, width):
    value, top = 0, 1 << (width - 1)
    for byte in data:
        value ^= byte << (width - 8)
        for _ in range(8):
            value = ((value << 1) ^ poly if value & top else value << 1) & ((1 << width) - 1)
    return value


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, v, n):
        self.value = (self.value << n) | (v & ((1 << n) - 1))
        self.count += n

    def bytes(self):
        pad = -self.count % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, 'big')


def flac_frame(number, channels, samples, subframes):
    """One frame of 16-bit samples: subframes is a list of (kind, values)."""
    head = Bits()
    head.put(0xFFF8, 16)
    head.put(7, 4)  # block size in 16 bits at the end of the header
    head.put(0, 4)
    head.put(channels - 1, 4)
    head.put(0, 4)
    head.put(number, 8)
    head.put(samples - 1, 16)
    data = head.bytes()
    data += bytes([crc(data, 0x07, 8)])
    body = Bits()
    for kind, values in subframes:
        if kind == 'constant':
            body.put(0, 8)
            body.put(values[0], 16)
        elif kind == 'verbatim':
            body.put(2, 8)
            for v in values:
                body.put(v, 16)
        else:  # fixed order 1, one partition, Rice parameter 2
            body.put(0x12, 8)
            body.put(values[0], 16)
            body.put(0, 2)
            body.put(0, 4)
            body.put(2, 4)
            for a, b in zip(values, values[1:]):
                u = 2 * (b - a) if b >= a else -2 * (b - a) - 1
                body.put(0, u >> 2)
                body.put(1, 1)
                body.put(u & 3, 2)
    data += body.bytes()
    return data + crc(data, 0x8005, 16).to_bytes(2, 'big')


def flac_file(channels, frames, last=True):
    total = sum(len(f[1]) for f in frames)
    info = struct.pack('>HH', 16, 64) + bytes(6)
    info += ((8000 << 44) | ((channels - 1) << 41) | (15 << 36) | total).to_bytes(8, 'big') + bytes(16)
    out = b'fLaC' + bytes([0x80 if last else 0, 0, 0, 34]) + info
    if not last:
        out += bytes([0x81, 0, 0, 8]) + bytes(8)  # padding
    for number, (kinds, values) in enumerate(frames):
        out += flac_frame(number, channels, len(values), [(k, values) for k in kinds])
    return out


def flac_seeds():
    ramp = [(i * 37) % 200 - 100 for i in range(20)]
    seed('audio_flac', 'mono.flac', flac_file(1, [(['verbatim'], ramp), (['fixed'], ramp), (['constant'], ramp)]))
    seed('audio_flac', 'stereo.flac', flac_file(2, [(['fixed', 'verbatim'], ramp)], last=False))
    seed('audio_flac', 'id3.flac', b'ID3\3\0\0\0\0\0\2zz' + flac_file(1, [(['constant'], ramp)]))


def gsm_seeds():
    # Frames start with the 0xD signature; the rest are parameter bits.
    frames = b''.join(bytes([0xD0 | (i % 16)]) + bytes((i * 53 + j * 29) & 0xFF for j in range(32)) for i in range(3))
    seed('audio_gsm', 'three.gsm', frames)
    seed('audio_gsm', 'loud.gsm', bytes([0xDF]) + b'\xff' * 32 + frames[:34])
    # The WAV layout: 65-byte blocks of two frames.
    seed('audio_wav', 'gsm.wav', riff([wav_chunk(b'fmt ', struct.pack('<HHIIHHHH', 49, 1, 8000, 1625, 65, 0, 2, 320)),
                                       wav_chunk(b'data', frames[:65] + frames[33:98])]))


image_seeds()
# Camera pictures and network camera streams: small motion-JPEG pictures made
# by ffmpeg (4:2:2 as cameras send, odd-sized 4:2:0, grey).
import subprocess


def mjpeg(size, pix_fmt):
    return subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=%s:rate=1' % size,
                           '-frames:v', '1', '-pix_fmt', pix_fmt, '-f', 'mjpeg', '-'],
                          capture_output=True, check=True).stdout


J422, J420, JGRAY = mjpeg('32x24', 'yuvj422p'), mjpeg('31x17', 'yuvj420p'), mjpeg('16x16', 'gray')
CAM_HEAD = (b'HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n'
            b'X-Resolution: 32x24\r\nX-Frame-Rate: 5\r\n\r\n')


def cam_part(jpeg, with_length):
    return (b'--frame\r\nContent-Type: image/jpeg\r\nTimestamp: 100\r\n' +
            (b'Content-Length: %d\r\n' % len(jpeg) if with_length else b'') + b'\r\n' + jpeg + b'\r\n')


seed('ip_camera_stream', 'two-parts.txt', CAM_HEAD + cam_part(J422, True) + cam_part(J420, False))
CAM_BODY = cam_part(J422, True)
seed('ip_camera_stream', 'chunked.txt',
     b'HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\nTransfer-Encoding: chunked\r\n\r\n' +
     b'%x\r\n' % len(CAM_BODY) + CAM_BODY + b'\r\n0\r\n\r\n')
seed('ip_camera_stream', '401.txt', 'HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm="cam"\r\n\r\n')
seed('ip_camera_stream', 'endless.txt', CAM_HEAD + b'--frame\r\n\r\n\xff\xd8\xff\xda\x00\x04\x00\x00' + b'\x11' * 200)
seed('mjpeg_frame', '422.jpg', J422)
seed('mjpeg_frame', '420-odd.jpg', J420)
seed('mjpeg_frame', 'gray.jpg', JGRAY)
seed('mjpeg_frame', 'yuyv.raw', bytes([8, 0, 4, 0, 4, 0]) + bytes(range(256)))
audio_seeds()
flac_seeds()
gsm_seeds()

# Scheduled-launch scripts: TAB-separated vectors, a relative program, a NUL.
seed('launch_script', 'vectors.txt', b'/usr/bin/touch\t/tmp/x\n# note\n\n/bin/true\n')
seed('launch_script', 'relative.txt', b'touch /tmp/x\n')
seed('launch_script', 'nul.txt', b'/bin/echo\ta\x00b\n')

# Desktop entries: a disc-writing program, a hidden one, a key outside the group.
seed('desktop_entry', 'burner.desktop', b'[Desktop Entry]\nType=Application\nName=Burner\nExec=burner %F\n'
     b'Categories=AudioVideo;DiscBurning;\n')
seed('desktop_entry', 'hidden.desktop', b'[Desktop Entry]\r\nType = Application\r\nHidden=true\r\nExec=x\r\n'
     b'Categories=DiscBurning\r\n')
seed('desktop_entry', 'other-group.desktop', b'# comment\nCategories=DiscBurning;\n[Desktop Action burn]\n'
     b'Exec=burner\n[Desktop Entry]\nType=Link\n')

# The virtual device's receive ring: op 0 a generated message (3-byte
# length), op 1 raw bytes (1-byte length), op 2 a read (2-byte frames).
seed('vad_audio_data', 'write-read.bin', bytes([0, 0, 16, 0, 2, 0, 2]) + bytes([1, 8]) + bytes(range(8)) + bytes([2, 255, 255]))
seed('vad_audio_data', 'overrun.bin', bytes([0, 0, 0, 0x18, 0, 4, 0, 2, 0x10, 0]))
seed('vad_audio_data', 'partial.bin', bytes([0, 6, 0, 0, 1, 3, 1, 2, 3, 2, 1, 0]))
# RTF documents of the rich text view.
seed('rtf', 'styles.rtf', '{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl\\f0\\fnil\\fcharset0 DejaVu Sans;}\n'
     '{\\colortbl;\\red255\\green0\\blue0;}\n\\pard\\f0\\fs26 a\\b b\\b0 \\i i\\i0 \\ul u\\ulnone \\cf1 red\\cf0 \\par\nx\\tab y}')
seed('rtf', 'escapes.rtf', "{\\rtf1\\ansi{\\*\\generator w;}caf\\'e9 \\u8364? \\uc2\\u8364\\'80\\'80 \\{\\}\\\\ \\ud83d?\\ude00?}")
seed('rtf', 'unclosed.rtf', '{\\rtf1\\ansi {\\b bold')

# Standard MIDI files: format 0 with running status and meta events; format 1
# with a tempo track and a long (system exclusive) event.
def sequence_track(body):
    return b'MTrk' + struct.pack('>I', len(body)) + body


seed('midi_sequence', 'format0.mid',
     b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) +
     sequence_track(b'\x00\xff\x03\x04Tune\x00\xff\x51\x03\x07\xa1\x20\x00\xc0\x05\x00\x90\x3c\x64\x30\x40\x64'
                b'\x30\x80\x3c\x00\x00\x40\x00\x00\xff\x2f\x00'))
seed('midi_sequence', 'format1.mid',
     b'MThd' + struct.pack('>IHHH', 6, 1, 2, 480) +
     sequence_track(b'\x00\xff\x58\x04\x04\x02\x18\x08\x00\xff\x59\x02\x01\x00\x83\x60\xff\x51\x03\x03\xd0\x90'
                b'\x00\xff\x2f\x00') +
     sequence_track(b'\x00\xf0\x05\x7e\x7f\x09\x01\xf7\x00\xb0\x07\x64\x00\x91\x40\x50\x87\x40\x81\x40\x00'
                b'\x00\xff\x2f\x00'))


# Plug-in kind records: a kind chunk holding a kind, a kind and a name.
def kind_record(first, second, name):
    return chunk(16385, 7, struct.pack('<ii', first, second) + name)


seed('plugin_kind_record', 'hosted.bin', tagged_file(7, [kind_record(2, 2, b'Gain\x00'), chunk(16386, 6, b'x\x00')]))
seed('plugin_kind_record', 'other.bin', tagged_file(7, [kind_record(1, 1, b'Reverb')]))
seed('plugin_kind_record', 'short.bin', tagged_file(7, [chunk(16385, 2, struct.pack('<i', 1)),
                                                        chunk(16385, 7, b'\x02\x00')]))


# Hosted plug-in settings without chunks: sized URI, sized state, preset
# index, sized name.
def sized(data):
    return struct.pack('<I', len(data)) + data


AMP_STATE = (b'@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n'
             b'<urn:s> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n'
             b'  lv2:appliesTo <http://lv2plug.in/plugins/eg-amp> ;\n'
             b'  lv2:port [ <http://lv2plug.in/ns/lv2core#symbol> "gain" ; '
             b'<http://lv2plug.in/ns/ext/presets#value> -6.0 ] .\n')
UNCHUNKED = sized(b'http://lv2plug.in/plugins/eg-amp') + sized(AMP_STATE) + struct.pack('<i', -1) + sized(b'Mine')
seed('plugin_settings_unchunked', 'amp.bin', UNCHUNKED)
seed('plugin_settings_unchunked', 'missing.bin', sized(b'urn:gone') + sized(b'') + struct.pack('<i', 0) + sized(b''))
seed('plugin_settings_unchunked', 'cut.bin', UNCHUNKED[:-2])
seed('plugin_settings_unchunked', 'not-a-preset.bin', sized(b'http://lv2plug.in/plugins/eg-amp') +
     sized(b'<urn:s> <urn:p> <urn:o> .\n') + struct.pack('<i', -1) + sized(b''))
seed('plugin_settings_unchunked', 'oversized.bin', struct.pack('<I', 0xFFFFFFF0) + b'urn:x')


# Network answers: HTTP responses, chunked bodies, token answers, MX answers.
def net_seeds():
    seed('http_response', 'length.txt', 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: x\r\n\r\nhello')
    seed('http_response', 'to-close.txt', 'HTTP/1.0 404 Not Found\r\n\r\n{"error":"none"}\n')
    seed('http_response', 'redirect.txt', '../new/file.zip\r\nLocation: /x\r\n\r\n')
    seed('http_response', 'pieces.txt', 'HTTP/1.0 200 ' + 'x' * 120 + '\r\n\n\r\n')
    seed('http_chunked', 'hello.txt', '5\r\nhello\r\n0\r\n\r\n')
    seed('cloud_exchange', 'length.txt', 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello')
    seed('cloud_exchange', 'chunked.txt', 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n')
    seed('cloud_exchange', 'to-close.txt', 'HTTP/1.1 503 Busy\r\nRetry-After: 1\r\n\r\n{"error": "busy"}')
    seed('cloud_exchange', 'continue.txt', 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 308 Resume\r\nRange: bytes=0-9\r\n'
         'Content-Length: 0\r\n\r\n')
    seed('cloud_exchange', 'short.txt', 'HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\ncut')
    seed('http_chunked', 'extensions.txt', '4;a=b\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: x\r\n\r\n')
    seed('http_chunked', 'broken.txt', 'zz\r\n')
    seed('json_light', 'token.json', '{"access_token": "abc", "expires_in": 3599, "token_type": "Bearer"}')
    seed('json_light', 'nested.json', '{"a":[{"x":"1"},{"y":"2"}],"m":[[1,2],[3]],"s":"a\\"b","n":null}')
    seed('json_light', 'open.json', '{"a":{"b":[{"c":"')

    def name(text):
        return b''.join(bytes([len(p)]) + p for p in text.encode().split(b'.')) + b'\0'

    def mx(preference, exchange):
        data = struct.pack('>H', preference) + name(exchange)
        return b'\xc0\x0c' + struct.pack('>HHIH', 15, 1, 60, len(data)) + data

    head = struct.pack('>HHHHHH', 0x1234, 0x8580, 1, 2, 0, 0) + name('mail.test') + struct.pack('>HH', 15, 1)
    seed('dns_mx', 'two.bin', head + mx(20, 'mx20.mail.test') + mx(10, 'mx10.mail.test'))
    seed('dns_mx', 'cut.bin', (head + mx(20, 'mx20.mail.test'))[:-5])
    seed('dns_mx', 'loop.bin', head[:-4 - len(name('mail.test'))] + b'\xc0\x0c' + struct.pack('>HH', 15, 1))
    seed('smtp_reply', 'ehlo.txt', '250-stand-in\r\n250-SIZE 33554432\r\n250-STARTTLS\r\n250 HELP\r\n')
    seed('smtp_reply', 'greeting.txt', '220 stand-in ESMTP ready: go\r\n')
    seed('smtp_reply', 'partial.txt', '550-5.1.1 first\n55')
    seed('smtp_reply', 'short.txt', '25\nrest')
    seed('email_address', 'list.txt', 'a@b.org , c.d+e@f-g.example.org,\th@i.jk')
    seed('email_address', 'quoted.txt', "a`touch${IFS}p`@x.org")
    seed('email_address', 'broken.txt', 'a@b.org\r\nBcc: c@d.org, e@@f..g')


net_seeds()

# Media file readers: Flash files (made by ffmpeg and by hand: a sprite, a
# long-length tag, sound blocks, a compressed one), GIF block sequences and
# AVI headers with OpenDML chunks.
def swf_tag(code, payload, long=False):
    if long or len(payload) >= 63:
        return struct.pack('<HI', code << 6 | 63, len(payload)) + payload
    return struct.pack('<H', code << 6 | len(payload)) + payload


def swf(tags, rate=0x1E00, frames=3, signature=b'FWS'):
    body = b'\x50\x00\x0a\x00\x00\x00' + struct.pack('<HH', rate, frames) + b''.join(tags)
    return signature + b'\x06' + struct.pack('<I', 8 + len(body)) + body


def media_seeds():
    seed('media_swf', 'ffmpeg.swf', subprocess.run(
        ['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=s=32x24:r=5:d=0.6', '-c:v', 'flv1', '-f', 'swf', '-'],
        capture_output=True, check=True).stdout)
    sprite = swf_tag(39, struct.pack('<HH', 5, 1) + swf_tag(1, b'') + swf_tag(0, b''))
    seed('media_swf', 'tags.swf', swf([swf_tag(9, b'\xff\xff\xff'), sprite, swf_tag(26, b'\x06\x01\x00\x05\x00'),
                                       swf_tag(45, b'\x0e\x2e\x40\x02\x00\x00'), swf_tag(19, b'\x40\x02\x00\x00' + b'\x11' * 20),
                                       swf_tag(15, b'\x05\x00\x08\x01' + b'\x00' * 8), swf_tag(7, b'', long=True),
                                       swf_tag(1, b''), swf_tag(0, b'')]))
    seed('media_swf', 'cut-sound.swf', swf([swf_tag(45, b'\x0e\x2e\x40\x02\x00\x00'), swf_tag(19, b'\x40' * 60)])[:-20])
    seed('media_swf', 'compressed.swf', b'CWS' + swf([swf_tag(1, b'')])[3:])
    screen = b'GIF89a\x02\x00\x02\x00\x80\x00\x00' + b'\x00\x00\x00\xff\xff\xff'
    image = b'\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x44\x01\x00'
    gce = b'\x21\xf9\x04\x04\x0a\x00\x00\x00'
    app = b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    seed('image_gif_blocks', 'animated.gif', screen + app + gce + image + gce + image + b'\x3b')
    seed('image_gif_blocks', 'comment.gif', screen + b'\x21\xfe\x05hello\x00' + image + b'\x21\x01\x0c' + b'\x00' * 12 + b'\x00\x3b')
    seed('image_gif_blocks', 'cut.gif', screen + image[:12])
    avih = struct.pack('<I', 40000) + b'\x00' * 28 + struct.pack('<II', 64, 48) + b'\x00' * 16
    strh = b'strh' + struct.pack('<I', 56) + b'vidstscc' + b'\x00' * 48
    strl = b'LIST' + struct.pack('<I', 4 + len(strh)) + b'strl' + strh
    hdrl = b'LIST' + struct.pack('<I', 4 + 8 + len(avih) + len(strl)) + b'hdrl' + b'avih' + struct.pack('<I', len(avih)) + avih + strl
    first = b'RIFF' + struct.pack('<I', 4 + len(hdrl)) + b'AVI ' + hdrl
    seed('media_avi_header', 'tscc.avi', first)
    seed('media_avi_header', 'opendml.avi', first + b'RIFF' + struct.pack('<I', 12) + b'AVIXJUNK\x00\x00\x00\x00')
    seed('media_avi_header', 'skip.avi', b'RIFF\x04\x00\x00\x00AVI ' + b'RIFF\xff\xff\xff\x7fAVI ')


media_seeds()


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def journal_record(kind, payload):
    head = struct.pack('>BI', kind, len(payload)) + payload
    return head + struct.pack('>I', crc32_mpeg(head))


def journal_seeds():
    # The MP4 writer's recovery journal: header, description (H.264 video
    # and AAC sound), configurations and a few samples of each track.
    video = struct.pack('>BI9i', 0, 0x61766331, 1, 15360, 160, 96, 0, 0, 0, 512, 0x55C4)
    sound = struct.pack('>BI9i', 1, 0x6D703461, 1, 48000, 0, 0, 48000, 1024, 128000, 1024, 0x55C4)
    description = struct.pack('>BiidqB', 0, 1, 2, 30.0, 40, 2) + video + sound
    records = [journal_record(1, description), journal_record(2, b'\x00' + bytes.fromhex('0164000dffe1')),
               journal_record(2, b'\x01\x11\x90')]
    for i in range(6):
        records.append(journal_record(3, struct.pack('>BBIqq', 0, 1 if i == 0 else 0, 700 - i, 512 * i, 512 * i)))
        records.append(journal_record(3, struct.pack('>BBIqq', 1, 1, 300 + i, 1024 * i, 1024 * i)))
    whole = b'MOVRAJNL' + struct.pack('>I', 1) + b''.join(records)
    seed('mp4_recovery_journal', 'journal.bin', whole)
    seed('mp4_recovery_journal', 'cut-last-entry.bin', whole[:-7])
    mov = b'MOVRAJNL' + struct.pack('>I', 1) + journal_record(1, b'\x01' + description[1:]) + records[3]
    seed('mp4_recovery_journal', 'mov.bin', mov)
    seed('mp4_recovery_journal', 'no-description.bin', b'MOVRAJNL' + struct.pack('>I', 1) + records[3])
    # A completion in place began: its record keeps the 16 bytes before the
    # media data and the 3 bytes after the last sample it overwrites.
    movie = 40 + 8 + 6000
    completion = journal_record(4, struct.pack('>qq', movie, movie + 3) + bytes(range(16)) + b'\x01\x02\x03')
    seed('mp4_recovery_journal', 'completion.bin', whole + completion)


journal_seeds()


def m2ts_journal_seeds():
    # The M2TS writer's journal: 320 packets, two key frames.
    body = b'MOVRAM2T' + struct.pack('>IIqqqdBI', 1, 320, 54000000, 54270000, 54273003, 30.0, 1, 2)
    body += struct.pack('>qI', 54003003, 0) + struct.pack('>qI', 54183003, 160)
    whole = body + struct.pack('>I', crc32_mpeg(body))
    seed('m2ts_recovery_journal', 'journal.bin', whole)
    seed('m2ts_recovery_journal', 'cut.bin', whole[:-9])


m2ts_journal_seeds()


def avi_recording_seeds():
    # A recording's AVI file as a killed program leaves it: the provisional
    # header (nothing counted), H.264 and PCM chunks, a standard index, a
    # later OpenDML part and a last chunk cut short.
    def ck(tag, payload):
        return tag + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) % 2 else b'')

    avih = struct.pack('<14I', 40000, 0, 2, 0x10810, 0, 0, 2, 0x100000, 16, 16, 0, 0, 0, 0)
    vstrh = b'vids' + b'H264' + struct.pack('<IHHI', 0, 0, 0, 0) + struct.pack('<9I', 1, 25, 0, 0, 0, 0, 0, 0, 0)
    vstrf = struct.pack('<IiiHHIIiiII', 40, 16, 16, 1, 12, 0x34363248, 384, 0, 0, 0, 0)
    astrh = b'auds' + b'\0\0\0\0' + struct.pack('<IHHI', 0, 0, 0, 0) + struct.pack('<9I', 4, 32000, 0, 0, 0, 0, 4, 0, 0)
    astrf = struct.pack('<HHIIHHH', 1, 2, 8000, 32000, 4, 16, 0)
    strl = lambda h, f: ck(b'LIST', b'strl' + ck(b'strh', h) + ck(b'strf', f))
    hdrl = ck(b'LIST', b'hdrl' + ck(b'avih', avih) + strl(vstrh, vstrf) + strl(astrh, astrf))
    idr = b'\0\0\0\x01\x09\x10\0\0\0\x01\x65\x88\x84\x21'
    inter = b'\0\0\0\x01\x09\x30\0\0\0\x01\x41\x9a\x02'
    movi = ck(b'00dc', idr) + ck(b'01wb', bytes(range(64))) + ck(b'00dc', b'') + ck(b'00dc', inter)
    movi += ck(b'ix00', b'\0' * 24) + ck(b'01wb', bytes(64))
    head = b'RIFF' + struct.pack('<I', 4 + len(hdrl) + 12) + b'AVI ' + hdrl + b'LIST\0\0\0\0movi'
    later = b'RIFF\0\0\0\0AVIXLIST\0\0\0\0movi' + ck(b'00dc', idr) + ck(b'01wb', bytes(32))
    seed('avi_scan', 'killed.avi', head + movi + ck(b'00dc', inter)[:-3])
    seed('avi_scan', 'opendml.avi', head + movi + ck(b'idx1', b'\0' * 16) + later)
    seed('avi_scan', 'video-only.avi', b'RIFF\0\0\0\0AVI ' + ck(b'LIST', b'hdrl' + ck(b'avih', avih) + strl(vstrh, vstrf)) +
         ck(b'JUNK', b'\0' * 6) + b'LIST\0\0\0\0movi' + ck(b'00db', idr) + b'\0' * 16)


avi_recording_seeds()


def fragmented_movie_seeds():
    # (The same files seed the walk over the top-level boxes.)
    def seed_both(name, data):
        seed('fragmented_movie', name, data)
        seed('movie_boxes', name, data)

    # Movie files as the recording muxers leave them while recording: in
    # fragments (MP4 with sound, MOV, 3GP; one cut in its last fragment),
    # an ordinary MP4, and box headers by hand (a 64-bit size, a last box
    # running to the end of the file).
    def movie(fmt, size, video, extra=(), seconds='1.2'):
        return subprocess.run(
            ['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=s=%s:r=5:d=%s' % (size, seconds)] + list(extra) +
            ['-c:v', video, '-q:v', '31', '-g', '3', '-movflags', 'frag_keyframe+empty_moov+delay_moov',
             '-frag_duration', '1000000', '-f', fmt, '-'], stdout=subprocess.PIPE, check=True).stdout

    tone = ['-f', 'lavfi', '-i', 'sine=r=8000:d=1.2', '-c:a', 'ac3', '-b:a', '32k', '-ac', '1']
    mp4 = movie('mp4', '32x24', 'mpeg4', tone)
    seed_both('fragments.mp4', mp4)
    seed_both('cut.mp4', mp4[:len(mp4) - 40])
    seed_both('fragments.mov', movie('mov', '32x24', 'mpeg4'))
    seed_both('fragments.3gp', movie('3gp', '128x96', 'h263', seconds='0.6'))
    with tempfile.TemporaryDirectory() as folder:
        ordinary = os.path.join(folder, 'ordinary.mp4')
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=s=32x24:r=5:d=0.6', '-c:v', 'mpeg4',
                        '-q:v', '31', '-movflags', 'faststart', ordinary], check=True)
        with open(ordinary, 'rb') as f:
            seed_both('ordinary.mp4', f.read())
    box = lambda kind, payload: struct.pack('>I', 8 + len(payload)) + kind + payload
    large = lambda kind, payload: struct.pack('>I', 1) + kind + struct.pack('>Q', 16 + len(payload)) + payload
    ftyp = box(b'ftyp', b'isom\0\0\2\0isomiso6mp41')
    seed_both('boxes.mp4', ftyp + large(b'free', bytes(8)) +
              box(b'moov', box(b'mvhd', bytes(100)) + box(b'mvex', box(b'trex', bytes(24)))) + b'\0\0\0\0mdat' + bytes(16))


fragmented_movie_seeds()
