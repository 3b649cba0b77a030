#!/usr/bin/python3
"""Independent reader of our transport streams.

Usage: ts_check.py FILE (188|192)
Checks sync bytes, continuity counters per PID (payload-carrying packets),
that clock references rise and come at most 100 ms apart, and that 192-byte
source packets have rising arrival stamps. Prints one JSON object.
"""
import json
import sys


def main():
    path, size = sys.argv[1], int(sys.argv[2])
    data = open(path, 'rb').read()
    out = {'packets': len(data) // size, 'errors': [], 'pids': {}, 'pcr_count': 0,
           'first_pids': [], 'pes_pts': {}}
    if len(data) % size:
        out['errors'].append('file size %d is not a multiple of %d' % (len(data), size))
    last_cc = {}
    last_pcr = None
    last_ats = None
    for i in range(len(data) // size):
        sp = data[i * size:(i + 1) * size]
        if size == 192:
            ats = int.from_bytes(sp[:4], 'big') & 0x3FFFFFFF
            if last_ats is not None and ats < last_ats:
                out['errors'].append('arrival stamp falls at packet %d' % i)
            last_ats = ats
            pkt = sp[4:]
        else:
            pkt = sp
        if pkt[0] != 0x47:
            out['errors'].append('no sync byte at packet %d' % i)
            continue
        pid = ((pkt[1] & 0x1F) << 8) | pkt[2]
        pusi = bool(pkt[1] & 0x40)
        afc = (pkt[3] >> 4) & 3
        cc = pkt[3] & 0x0F
        if len(out['first_pids']) < 3:
            out['first_pids'].append(pid)
        out['pids'][str(pid)] = out['pids'].get(str(pid), 0) + 1
        payload_at = 4
        if afc & 2:
            alen = pkt[4]
            payload_at = 5 + alen
            if alen and pkt[5] & 0x10:
                b = pkt[6:12]
                base = (b[0] << 25) | (b[1] << 17) | (b[2] << 9) | (b[3] << 1) | (b[4] >> 7)
                ext = ((b[4] & 1) << 8) | b[5]
                pcr = base * 300 + ext
                if last_pcr is not None:
                    if pcr <= last_pcr:
                        out['errors'].append('PCR does not rise at packet %d' % i)
                    if pcr - last_pcr > 27000 * 100:
                        out['errors'].append('PCR gap above 100 ms at packet %d' % i)
                last_pcr = pcr
                out['pcr_count'] += 1
        if afc & 1 and pid != 0x1FFF:
            if pid in last_cc and cc != (last_cc[pid] + 1) % 16:
                out['errors'].append('continuity break on PID %#x at packet %d' % (pid, i))
            last_cc[pid] = cc
            if pusi and pkt[payload_at:payload_at + 3] == b'\x00\x00\x01':
                h = pkt[payload_at:]
                if h[7] & 0x80:
                    t = h[9:14]
                    pts = ((t[0] & 0x0E) << 29) | (t[1] << 22) | ((t[2] & 0xFE) << 14) | (t[3] << 7) | (t[4] >> 1)
                    out['pes_pts'].setdefault(str(pid), []).append(pts)
    print(json.dumps(out))


main()
