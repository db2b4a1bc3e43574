#!/usr/bin/python3
"""What a person at the window does, done with xdotool on an X display (Xvfb in CI).

The helpers here start and stop programs by process id, take screenshots with ImageMagick's
import, read pixels through convert, and wait on what the window shows, never on time alone.
"""
import os
import re
import shutil
import signal
import subprocess
import time

import numpy as np


class StepFailed(Exception):
    pass


def run(*args, check=True, capture=True, **kwargs):
    result = subprocess.run(list(args), check=False, capture_output=capture, text=True, **kwargs)
    if check and result.returncode != 0:
        raise StepFailed(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def hex_colour(value):
    value = value.lstrip('#')
    return np.array([int(value[i:i + 2], 16) for i in (0, 2, 4)], dtype=np.int32)


class Screen:
    """Screenshots of the whole X screen, kept in one folder under numbered names."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        os.makedirs(folder, exist_ok=True)

    def grab(self, name):
        self.count += 1
        path = os.path.join(self.folder, f'{self.count:03d}-{name}.png')
        run('import', '-window', 'root', path)
        size = run('identify', '-format', '%w %h', path).stdout.split()
        width, height = int(size[0]), int(size[1])
        raw = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
        return Shot(np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3).astype(np.int32), path)


class Shot:
    def __init__(self, pixels, path):
        self.pixels = pixels
        self.path = path

    def colour(self, x, y):
        return self.pixels[int(y), int(x)]

    def is_colour(self, x, y, colour, tolerance=6):
        return bool(np.all(np.abs(self.colour(x, y) - hex_colour(colour)) <= tolerance))

    def fraction_of(self, x, y, w, h, colour, tolerance=6):
        """The share of pixels in an area that have a colour."""
        area = self.pixels[int(y):int(y + h), int(x):int(x + w)]
        if area.size == 0:
            return 0.0
        match = np.all(np.abs(area - hex_colour(colour)) <= tolerance, axis=2)
        return float(np.mean(match))

    def count_unlike(self, x, y, w, h, colour, tolerance=24):
        area = self.pixels[int(y):int(y + h), int(x):int(x + w)]
        return int(np.sum(np.any(np.abs(area - hex_colour(colour)) > tolerance, axis=2)))


class Window:
    """The application's top-level window, found by its name."""

    def __init__(self, name, timeout=60):
        result = run('timeout', str(timeout), 'xdotool', 'search', '--sync', '--onlyvisible', '--name',
                     f'^{re.escape(name)}$', check=False)
        ids = result.stdout.split()
        if result.returncode != 0 or not ids:
            raise StepFailed(f'no visible window named {name} within {timeout} s')
        self.id = ids[0]
        self.update()

    def update(self):
        values = dict(line.split('=') for line in run('xdotool', 'getwindowgeometry', '--shell', self.id).stdout.split())
        self.x, self.y = int(values['X']), int(values['Y'])
        self.width, self.height = int(values['WIDTH']), int(values['HEIGHT'])


def window_showing(name):
    return run('xdotool', 'search', '--onlyvisible', '--name', f'^{re.escape(name)}$', check=False).returncode == 0


def close_with_escape(name, timeout=15):
    """Escape to the window that has the keyboard, then wait until the window named so is gone."""
    key('Escape')
    deadline = time.monotonic() + timeout
    while window_showing(name):
        if time.monotonic() > deadline:
            raise StepFailed(f'Escape did not close "{name}" within {timeout} s')
        time.sleep(0.25)


def click(x, y, button=1):
    run('xdotool', 'mousemove', '--sync', str(int(x)), str(int(y)))
    run('xdotool', 'click', str(button))


def key(*names):
    run('xdotool', 'key', '--clearmodifiers', *names)


def type_text(text):
    run('xdotool', 'type', '--delay', '20', text)


def wait_for(screen, what, test, timeout=60.0, interval=0.25):
    """Takes screenshots until test(shot) holds; the last one stays as evidence when it never does."""
    deadline = time.monotonic() + timeout
    while True:
        shot = screen.grab(what.replace(' ', '-'))
        if test(shot):
            return shot
        if time.monotonic() > deadline:
            raise StepFailed(f'{what}: not seen within {timeout:.0f} s (last screenshot {shot.path})')
        os.remove(shot.path)
        screen.count -= 1
        time.sleep(interval)


class Process:
    """A program started by the test and stopped by its process id."""

    def __init__(self, args, log_path, env=None):
        self.log = open(log_path, 'w')
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.alive():
            os.kill(self.proc.pid, sig)
            if self.wait(timeout) is None:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def which(program):
    if shutil.which(program) is None:
        raise StepFailed(f'{program} is missing (scripts/install-deps.sh test installs it)')
