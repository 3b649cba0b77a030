#!/usr/bin/python3
"""Independent reader of a clip information file ("HDMV0100").

Usage: clpi_read.py FILE. Walks the blocks by the start addresses of the
header, checks each block's length field against the next start, and prints
the fields as JSON.
"""
import json
import struct
import sys


def main():
    d = open(sys.argv[1], 'rb').read()
    r = {'size': len(d), 'errors': []}
    if d[:8] != b'HDMV0100':
        r['errors'].append('bad type indicator')
    seq, prog, cpi, mark, ext = struct.unpack('>5I', d[8:28])
    r['starts'] = [seq, prog, cpi, mark, ext]
    ci = d[40:seq]
    (ci_len,) = struct.unpack('>I', ci[:4])
    if ci_len + 4 != len(ci):
        r['errors'].append('ClipInfo length %d does not reach %d' % (ci_len, seq))
    r['clip_stream_type'], r['application_type'] = ci[6], ci[7]
    r['ts_recording_rate'], r['source_packets'] = struct.unpack('>II', ci[12:20])
    tsinfo = ci[148:]
    r['ts_type_info'] = [struct.unpack('>H', tsinfo[:2])[0], tsinfo[2], tsinfo[3:7].decode()]
    s = d[seq:prog]
    (s_len,) = struct.unpack('>I', s[:4])
    if s_len + 4 != len(s):
        r['errors'].append('SequenceInfo length')
    r['pcr_pid'] = struct.unpack('>H', s[12:14])[0]
    r['presentation_start'], r['presentation_end'] = struct.unpack('>II', s[18:26])
    p = d[prog:cpi]
    (p_len,) = struct.unpack('>I', p[:4])
    if p_len + 4 != len(p):
        r['errors'].append('ProgramInfo length')
    r['pmt_pid'] = struct.unpack('>H', p[10:12])[0]
    n = p[12]
    streams = []
    at = 14
    for _ in range(n):
        pid = struct.unpack('>H', p[at:at + 2])[0]
        clen = p[at + 2]
        ci_bytes = p[at + 3:at + 3 + clen]
        streams.append({'pid': pid, 'coding_type': ci_bytes[0], 'b1': ci_bytes[1], 'b2': ci_bytes[2],
                        'lang': ci_bytes[2:5].decode('latin1') if ci_bytes[0] == 0x80 else ''})
        at += 3 + clen
    r['streams'] = streams
    c = d[cpi:mark]
    (c_len,) = struct.unpack('>I', c[:4])
    if c_len + 4 != len(c):
        r['errors'].append('CPI length')
    r['cpi_type'] = struct.unpack('>H', c[4:6])[0] & 0xF
    r['ep_pid_entries'] = c[7]
    pid = struct.unpack('>H', c[8:10])[0]
    bits = int.from_bytes(c[10:16], 'big')
    ep_type = (bits >> 34) & 0xF
    nc = (bits >> 18) & 0xFFFF
    nf = bits & 0x3FFFF
    (ep_start,) = struct.unpack('>I', c[16:20])
    ep = c[6 + ep_start:]
    (fine_start,) = struct.unpack('>I', ep[:4])
    coarse = []
    for i in range(nc):
        a, spn = struct.unpack('>II', ep[4 + 8 * i:12 + 8 * i])
        coarse.append({'fine_ref': a >> 14, 'pts_coarse': a & 0x3FFF, 'spn': spn})
    fine = []
    for i in range(nf):
        (a,) = struct.unpack('>I', ep[fine_start + 4 * i:fine_start + 4 * i + 4])
        fine.append({'pts_fine': (a >> 17) & 0x7FF, 'spn_fine': a & 0x1FFFF})
    if fine_start + 4 * nf != len(ep):
        r['errors'].append('EP map does not end at the clip mark')
    r['ep'] = {'pid': pid, 'type': ep_type, 'coarse': coarse, 'fine': fine}
    m = d[mark:]
    if len(m) != 4 or struct.unpack('>I', m)[0] != 0:
        r['errors'].append('ClipMark')
    print(json.dumps(r))


main()
