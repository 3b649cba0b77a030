#!/usr/bin/python3
"""Writes the notification sounds of resources/wav (16-bit mono PCM, 44100 Hz):
755 the interval tone, 756 the stop tone (falling), 757 the snapshot tone."""
import math
import os
import struct
import wave

RATE = 44100
here = os.path.dirname(os.path.abspath(__file__))
folder = os.path.join(here, '..', 'resources', 'wav')


def tone(parts, amplitude=0.45):
    samples = []
    for hz, seconds in parts:
        n = int(RATE * seconds)
        ramp = int(RATE * 0.005)
        for i in range(n):
            envelope = min(1.0, i / ramp, (n - 1 - i) / ramp)
            samples.append(amplitude * envelope * math.sin(2 * math.pi * hz * i / RATE))
    return samples


def write(name, samples):
    os.makedirs(folder, exist_ok=True)
    with wave.open(os.path.join(folder, name), 'wb') as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b''.join(struct.pack('<h', int(round(s * 32767))) for s in samples))


write('755.wav', tone([(880, 0.12)]))
write('756.wav', tone([(660, 0.12), (440, 0.16)]))
write('757.wav', tone([(1320, 0.05), (1760, 0.06)], 0.35))
