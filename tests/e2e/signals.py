#!/usr/bin/python3
"""Synthetic recordings and checks for the end-to-end test of the standalone application.

    signals.py pair <folder> [seconds] [rate]   writes pickup.wav and mic.wav: the mic is the
                                                pickup through a known filter, 37 samples later
    signals.py check-ir <file.wav> <rate>       compares an exported impulse response with that
                                                filter in third octaves from 200 Hz to 8 kHz
    signals.py loud <file.wav>                  fails when a recording is silent

The exported file is decoded by sox, not by the product's own code.
"""
import struct
import subprocess
import sys

import numpy as np

DELAY = 37
TAPS = 511
TOLERANCE_DB = 1.5


def filter_magnitude_db(f):
    """The mic's colour against the pickup: body at 220 Hz, a dip at 1.2 kHz, air above 6 kHz."""
    lf = np.log2(np.maximum(f, 1.0))

    def bump(centre, gain, octaves):
        return gain * np.exp(-0.5 * ((lf - np.log2(centre)) / octaves) ** 2)

    return bump(220, 5.0, 0.6) + bump(1200, -6.0, 0.4) + bump(7000, 4.0, 0.8)


def known_filter(rate):
    """A linear-phase FIR with the magnitude above, by frequency sampling and a Hann window."""
    n = 8192
    f = np.fft.rfftfreq(n, 1.0 / rate)
    spectrum = 10 ** (filter_magnitude_db(f) / 20) * np.exp(-1j * np.pi * f / rate * (TAPS - 1))
    h = np.fft.irfft(spectrum, n)[:TAPS]
    return h * np.hanning(TAPS)


def write_float_wav(path, samples, rate):
    data = np.asarray(samples, dtype='<f4').tobytes()
    header = b'RIFF' + struct.pack('<I', 38 + len(data)) + b'WAVE'
    header += b'fmt ' + struct.pack('<IHHIIHHH', 18, 3, 1, rate, rate * 4, 4, 32, 0)
    header += b'data' + struct.pack('<I', len(data))
    with open(path, 'wb') as out:
        out.write(header + data)


def make_pair(folder, seconds=30.0, rate=48000, mic_late=0.0):
    """mic_late: the mic's recorder was started that many seconds after the pickup's (and ran
    as long), so its file holds the take from that point on."""
    rng = np.random.default_rng(20261215)
    n = int(seconds * rate)
    late = int(mic_late * rate)
    total = n + late
    # Pinkish noise with a slow swell, like strumming: it passes the analyser's energy gate.
    white = rng.standard_normal(total)
    f = np.fft.rfftfreq(total, 1.0 / rate)
    pink = np.fft.irfft(np.fft.rfft(white) / np.sqrt(np.maximum(f, 20.0)), total)
    swell = 0.6 + 0.4 * np.sin(2 * np.pi * 0.7 * np.arange(total) / rate)
    pickup = pink * swell
    pickup *= 0.25 / np.max(np.abs(pickup))

    h = known_filter(rate)
    size = 1 << int(np.ceil(np.log2(total + TAPS)))
    mic = np.fft.irfft(np.fft.rfft(pickup, size) * np.fft.rfft(h, size), size)[:total]
    mic = np.concatenate([np.zeros(DELAY), mic[:total - DELAY]])
    pickup, mic = pickup[:n], mic[late:late + n]
    # The mic sits at another level; the match carries that gain too, so the check needs it.
    gain = 0.25 / np.max(np.abs(mic))
    write_float_wav(f'{folder}/pickup.wav', pickup, rate)
    write_float_wav(f'{folder}/mic.wav', mic * gain, rate)
    with open(f'{folder}/mic-gain.txt', 'w') as out:
        out.write(repr(gain))


def decode(path):
    raw = subprocess.run(['sox', path, '-t', 'f32', '-e', 'floating-point', '-c', '1', '-'],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype='<f4').astype(np.float64)


def third_octave_levels(magnitude, f, lo=190.0, hi=8100.0):
    centres = 1000.0 * 2.0 ** (np.arange(-15, 10) / 3.0)
    centres = centres[(centres >= lo) & (centres <= hi)]
    levels = []
    for c in centres:
        band = (f >= c * 2 ** (-1 / 6)) & (f < c * 2 ** (1 / 6))
        levels.append(10 * np.log10(np.mean(magnitude[band] ** 2) + 1e-30))
    return centres, np.array(levels)


def check_ir(path, rate, gain_file=None):
    ir = decode(path)
    n = 1 << 16
    f = np.fft.rfftfreq(n, 1.0 / rate)
    measured = np.abs(np.fft.rfft(ir, n))
    expected = 10 ** (filter_magnitude_db(f) / 20)
    if gain_file:
        expected = expected * float(open(gain_file).read())
    centres, got = third_octave_levels(measured, f)
    _, want = third_octave_levels(expected, f)
    worst = 0.0
    for c, g, w in zip(centres, got, want):
        worst = max(worst, abs(g - w))
        print(f'{c:8.0f} Hz  export {g:7.2f} dB  filter {w:7.2f} dB  difference {g - w:+.2f}')
    print(f'largest difference {worst:.2f} dB (limit {TOLERANCE_DB})')
    return worst <= TOLERANCE_DB


def loud(path):
    samples = decode(path)
    rms = float(np.sqrt(np.mean(samples ** 2))) if samples.size else 0.0
    print(f'{path}: {samples.size} samples, RMS {rms:.6f}')
    return rms > 1e-4


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'pair':
        make_pair(sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 30.0,
                  int(sys.argv[4]) if len(sys.argv) > 4 else 48000)
    elif command == 'check-ir':
        sys.exit(0 if check_ir(sys.argv[2], int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None) else 1)
    elif command == 'loud':
        sys.exit(0 if loud(sys.argv[2]) else 1)
    else:
        sys.exit(f'unknown command {command}')
