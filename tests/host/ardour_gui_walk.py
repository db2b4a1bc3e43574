#!/usr/bin/python3
"""Tonewright's VST3 in Ardour 7's own window, used as a person would: on a private X display
(Xvfb) with a window manager (openbox), on a JACK server that runs the dummy driver.

    ardour_gui_walk.py <Tonewright.vst3> <output folder> [--no-window-manager]

--no-window-manager leaves openbox out, for comparing with a bare X11 embedding; CI runs the walk
with openbox.

A session made by script holds the plug-in on a "Pickup" track and a "Mic" track routed into
the plug-in's side chain; a JACK client of the walk's own (player.py) plays a known pickup and
mic pair into both tracks and listens to Ardour's metronome, which sounds only while the
transport rolls. The walk opens the plug-in's window from Ardour's mixer and drives it with
xdotool. Each step checks what the screen shows at places the editor's layout rules give, in the
palette's colours, or what the host reports (the saved session, the metronome, files).

A failed run names its step and keeps its screenshots and logs in the output folder; a passing
run leaves only the logs there.
"""
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'e2e'))
import driver  # noqa: E402
import signals  # noqa: E402
from driver import StepFailed, key, type_text, wait_for  # noqa: E402
from standalone_e2e import (ACCENT, HIGHLIGHT, EDITOR_W, EDITOR_H, TOOLBAR_H, BAND_H,  # noqa: E402
                            agreement_buttons, centre, export_button, longest_run)

SURFACE = '#2d2823'
ACCENT_HOVER = '#e0b26e'
RATE = 48000
SCREEN_W, SCREEN_H = 1920, 1080
SESSION = 'walk'
PLUGIN_WINDOW = 'Pickup: Tonewright (by Tonewright Audio) [VST3]'
MAIN_WINDOW = f'{SESSION} - Ardour'

# The More menu at the default scale: JUCE's items are 1.3 times the 13.5 font high (18), its
# separators 10, inside a border of 4; "Settings..." follows two items and a separator.
MENU_HEIGHT = 4 + 6 * 18 + 2 * 10 + 4
SETTINGS_ITEM = (4 + 2 * 18 + 10, 18)

# The band strip's point face (BandPanelLayout at 980 wide): the gain cell's knob and value.
GAIN_KNOB = (370, 10, 48, 48)
GAIN_VALUE = (426, 31, 114, 22)

# The strip buttons of the capture steps, 16 units in from the strip's right end.
STRIP_BUTTON_COLUMN = 130


STARTED = time.monotonic()


def say(text):
    print(f'[{time.monotonic() - STARTED:6.1f} s] {text}', flush=True)


class Screen(driver.Screen):
    """driver.Screen's numbered screenshots, taken with xwd and written here: a quarter of
    ImageMagick's time, so that a wait looks several times a second."""

    def grab(self, name):
        self.count += 1
        path = os.path.join(self.folder, f'{self.count:03d}-{name}.png')
        dump = path[:-4] + '.xwd'
        driver.run('xwd', '-root', '-silent', '-out', dump)
        with open(dump, 'rb') as f:
            pixels = read_xwd(f.read())
        os.remove(dump)
        write_png(path, pixels)
        return driver.Shot(pixels.astype(np.int32), path)


def read_xwd(data):
    """The RGB pixels of an xwd dump of a 24-bit TrueColor screen: 32 bits a pixel, or 24 when
    windows of other visuals made xwd compose the image itself."""
    header = struct.unpack('>25I', data[:100])
    header_size, width, height, byte_order, bits, line = header[0], header[4], header[5], header[7], header[11], header[12]
    masks, colours = header[14:17], header[19]
    if bits not in (24, 32) or masks != (0xff0000, 0xff00, 0xff):
        raise StepFailed(f'xwd: {bits} bits a pixel with masks {masks}, expected 24 or 32 and 8-bit RGB')
    size = bits // 8
    rows = np.frombuffer(data, dtype=np.uint8, count=line * height, offset=header_size + 12 * colours)
    pixels = rows.reshape(height, line)[:, :width * size].reshape(height, width, size)
    # Least significant byte first: blue, green, red (and one unused); else the other way round.
    return np.ascontiguousarray(pixels[:, :, 2::-1] if byte_order == 0 else pixels[:, :, size - 3:])


def write_png(path, pixels):
    height, width, _ = pixels.shape
    rows = np.concatenate([np.zeros((height, 1), dtype=np.uint8), pixels.reshape(height, width * 3)], axis=1)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                  + chunk(b'IDAT', zlib.compress(rows.tobytes(), 1)) + chunk(b'IEND', b''))


def x11_geometry(window_id):
    """The window's own area on the screen. xdotool's geometry counts a window manager's frame
    offset twice; xwininfo's absolute corner does not."""
    out = driver.run('xwininfo', '-id', str(window_id)).stdout

    def field(name):
        return int(re.search(rf'{name}:\s+(-?\d+)', out).group(1))

    return field('Absolute upper-left X'), field('Absolute upper-left Y'), field('Width'), field('Height')


def find_window(name, timeout):
    result = driver.run('timeout', str(timeout), 'xdotool', 'search', '--sync', '--onlyvisible', '--name',
                        f'^{re.escape(name)}$', check=False)
    ids = result.stdout.split()
    return ids[0] if result.returncode == 0 and ids else None


def wait_until(what, test, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            raise StepFailed(f'{what}: not within {timeout:.0f} s')
        time.sleep(interval)


def point(x, y):
    """The pointer to x, y. xdotool's mousemove --sync to where the pointer already is waits
    many seconds for a move that never comes, so it is asked only for a real move."""
    here = dict(item.split(':') for item in driver.run('xdotool', 'getmouselocation').stdout.split()[:2])
    if (int(here['x']), int(here['y'])) != (int(x), int(y)):
        driver.run('xdotool', 'mousemove', '--sync', str(int(x)), str(int(y)))


def click(x, y, button=1):
    point(x, y)
    driver.run('xdotool', 'click', str(button))


def click_here():
    driver.run('xdotool', 'click', '1')


def glide(start, end, steps=10):
    """The pointer moved as a hand moves it, through the points between, not in one jump."""
    (x0, y0), (x1, y1) = start, end
    for i in range(1, steps + 1):
        point(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps))
        time.sleep(0.03)


def move_client(window, x, y):
    """Moves a window so that its own area, not the window manager's frame around it, starts at
    x, y: openbox places the frame where asked, so the second move takes the frame's offset off."""
    for attempt in range(2):
        before = x11_geometry(window)
        if before[:2] == (x, y):
            break
        frame_x, frame_y = (x, y) if attempt == 0 else (2 * x - before[0], 2 * y - before[1])
        driver.run('xdotool', 'windowmove', window, str(frame_x), str(frame_y))
        wait_until('the window manager moving the window', lambda: x11_geometry(window) != before, 5, 0.05)
    return x11_geometry(window)


def juce_param_id(parameter_id):
    """The VST3 parameter id JUCE derives from a parameter's string id (its 31-hash, 31 bits)."""
    value = 0
    for c in parameter_id:
        value = (31 * value + ord(c)) & 0xffffffff
    return value & 0x7fffffff


class PluginEditor:
    """Positions inside the plug-in's editor, which fills the bottom of Ardour's plug-in window
    under Ardour's own toolbar."""

    def __init__(self, window_id):
        self.id = window_id
        self.locate()

    def locate(self):
        x, y, w, h = x11_geometry(self.id)
        self.x0, self.y0 = x + (w - EDITOR_W) // 2, y + h - EDITOR_H
        return self

    def at(self, x, y):
        return self.x0 + x, self.y0 + y

    def click(self, x, y, button=1):
        click(*self.at(x, y), button)

    def double_click(self, x, y):
        point(*self.at(x, y))
        driver.run('xdotool', 'click', '--repeat', '2', '--delay', '80', '1')

    def fraction(self, shot, x, y, w, h, colour, tolerance=6):
        sx, sy = self.at(x, y)
        return shot.fraction_of(sx, sy, w, h, colour, tolerance)

    def count(self, shot, x, y, w, h, colour, tolerance):
        sx, sy = self.at(x, y)
        area = shot.pixels[sy:sy + h, sx:sx + w]
        return int(np.sum(np.all(np.abs(area - driver.hex_colour(colour)) <= tolerance, axis=2)))


class Walk:
    def __init__(self, bundle, out, window_manager=True):
        self.window_manager = window_manager
        self.bundle = os.path.abspath(bundle)
        self.out = os.path.abspath(out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.scratch = tempfile.mkdtemp(prefix='tonewright-ardour-gui-')
        self.home = os.path.join(self.scratch, 'home')
        self.config = os.path.join(self.home, '.config')
        runtime = os.path.join(self.scratch, 'run')
        for folder in (self.config, runtime):
            os.makedirs(folder)
        os.chmod(runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_CACHE_HOME=os.path.join(self.home, '.cache'),
                        XDG_DATA_HOME=os.path.join(self.home, '.local', 'share'), XDG_RUNTIME_DIR=runtime,
                        JACK_DEFAULT_SERVER=f'tonewright-ardour-gui-{os.getpid()}', JACK_NO_AUDIO_RESERVATION='1',
                        LANG='C.UTF-8', LC_ALL='C.UTF-8')
        self.env.pop('DISPLAY', None)
        self.env.pop('XAUTHORITY', None)
        self.processes = []
        self.screen = Screen(os.path.join(self.out, 'screenshots'))
        self.session_file = os.path.join(self.scratch, 'session', f'{SESSION}.ardour')
        self.status = os.path.join(self.scratch, 'metronome')
        self.step = 'setting up'
        self.failures = []

    # -- programs ---------------------------------------------------------------------------
    def start(self, name, args, **kwargs):
        process = driver.Process(args, os.path.join(self.out, f'{name}.log'), env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def start_display(self):
        """A display of the walk's own: Xvfb takes the first free number and says which."""
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.out, 'xvfb.log'), 'w')
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{SCREEN_W}x{SCREEN_H}x24',
                                 '-nolisten', 'tcp'], stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,),
                                env=self.env)
        os.close(write_end)
        self.processes.append(_Started(xvfb, log))
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise StepFailed('Xvfb did not start (see xvfb.log)')
        self.env['DISPLAY'] = f':{number}'
        os.environ.update({k: self.env[k] for k in ('DISPLAY', 'HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME',
                                                    'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'JACK_DEFAULT_SERVER',
                                                    'JACK_NO_AUDIO_RESERVATION')})
        os.environ.pop('XAUTHORITY', None)
        say(f'display {self.env["DISPLAY"]}, JACK server {self.env["JACK_DEFAULT_SERVER"]}')

        if not self.window_manager:
            return
        openbox = self.start('openbox', ['openbox', '--sm-disable'])
        wait_until('openbox managing the display', lambda: not openbox.alive() or
                   'window id' in driver.run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK', check=False).stdout, 20)
        if not openbox.alive():
            raise StepFailed('openbox quit (see openbox.log)')

    def start_jack(self):
        jack = self.start('jackd', ['jackd', '--no-realtime', '-d', 'dummy', '-r', str(RATE), '-p', '512'])
        wait_until('the JACK server', lambda: not jack.alive() or driver.run('jack_lsp', check=False).returncode == 0, 20)
        if not jack.alive():
            raise StepFailed('the JACK server quit (see jackd.log)')

    def jack_ports(self):
        return driver.run('jack_lsp', check=False).stdout.splitlines()

    # -- the session ------------------------------------------------------------------------
    def install_plugin(self):
        # A private copy on Ardour's default VST3 path. Ardour trusts its scan cache only when the
        # module is older than the cache file in whole seconds, so the copy is dated back first.
        vst3 = os.path.join(self.home, '.vst3')
        os.makedirs(vst3)
        shutil.copytree(self.bundle, os.path.join(vst3, 'Tonewright.vst3'), symlinks=True)
        driver.run('find', vst3, '-exec', 'touch', '-h', '-d', '1 minute ago', '{}', '+')
        driver.run('/usr/lib/ardour7/ardour-vst3-scanner', '-q', os.path.join(vst3, 'Tonewright.vst3'),
                   env=dict(self.env, LD_LIBRARY_PATH='/usr/lib/ardour7'))

    def make_session(self):
        result = driver.run('timeout', '300', 'ardour7-lua', os.path.join(HERE, 'ardour-gui-session.lua'),
                            os.path.dirname(self.session_file), SESSION, check=False, env=self.env)
        with open(os.path.join(self.out, 'session.log'), 'w') as log:
            log.write(result.stdout + result.stderr)
        if 'SESSION MADE' not in result.stdout:
            raise StepFailed(f'the session script failed: {(result.stdout + result.stderr).strip()[-600:]}')

    def write_ardour_config(self):
        """No first-run wizard (its marker file), JACK as the audio system started without the
        setup dialog, and the metronome on: the walk hears the transport roll by its clicks."""
        folder = os.path.join(self.config, 'ardour7')
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, '.a7'), 'w').close()
        with open(os.path.join(folder, 'config'), 'w') as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n <Config>\n'
                      '  <Option name="try-autostart-engine" value="1"/>\n'
                      '  <Option name="clicking" value="1"/>\n'
                      ' </Config>\n <Extra>\n  <AudioMIDISetup>\n   <EngineStates>\n'
                      '    <State backend="JACK" driver="Dummy" device="Dummy" input-device="" output-device=""'
                      f' sample-rate="{RATE}" buffer-size="512" n-periods="2" input-latency="0" output-latency="0"'
                      ' active="1" use-buffered-io="0" midi-option="None"/>\n'
                      '   </EngineStates>\n  </AudioMIDISetup>\n </Extra>\n</Ardour>\n')

    def start_player(self, folder):
        self.start('player', ['/usr/bin/python3', os.path.join(HERE, 'player.py'), f'{folder}/pickup.wav',
                              f'{folder}/mic.wav', self.status])
        wanted = {'tonewright-player:pickup', 'tonewright-player:mic', 'tonewright-player:click'}
        wait_until('the player\'s JACK ports', lambda: wanted <= set(self.jack_ports()), 30)

    def start_ardour(self):
        self.ardour = self.start('ardour', ['ardour', '-n', '-a', self.session_file])
        deadline = time.monotonic() + 120
        while True:
            main = find_window(MAIN_WINDOW, 1)
            if main:
                break
            if find_window('Audio/MIDI Setup', 1):
                self.screen.grab('audio-midi-setup')
                raise StepFailed('Ardour shows its Audio/MIDI Setup dialog instead of starting on JACK')
            if not self.ardour.alive() or time.monotonic() > deadline:
                raise StepFailed('Ardour did not show the session\'s window (see ardour.log)')
        self.main_window = main
        inputs = ('ardour:Pickup/audio_in 1', 'ardour:Mic/audio_in 1', 'ardour:Click/audio_out 1')
        wait_until('Ardour\'s JACK ports', lambda: set(inputs) <= set(self.jack_ports()), 60)
        for source, target in (('tonewright-player:pickup', 'ardour:Pickup/audio_in 1'),
                               ('tonewright-player:mic', 'ardour:Mic/audio_in 1'),
                               ('ardour:Click/audio_out 1', 'tonewright-player:click')):
            driver.run('jack_connect', source, target)
        for port in ('ardour:Pickup/audio_in 1', 'ardour:Mic/audio_in 1'):
            for other in self.connections(port):
                if other.startswith('system:'):
                    driver.run('jack_disconnect', other, port)
        for port, wanted in (('ardour:Pickup/audio_in 1', ['tonewright-player:pickup']),
                             ('ardour:Mic/audio_in 1', ['tonewright-player:mic'])):
            if self.connections(port) != wanted:
                raise StepFailed(f'{port} is connected to {self.connections(port)}, not {wanted}')
        # The main window at the top left: its clocks stay in sight above the plug-in's window.
        move_client(self.main_window, 0, 0)

    def connections(self, port):
        lines = driver.run('jack_lsp', '-c', port).stdout.splitlines()
        return [line.strip() for line in lines[1:] if line.startswith((' ', '\t'))]

    # -- the host's transport, heard through its metronome ------------------------------------
    def clicks(self):
        try:
            with open(self.status) as f:
                return int(f.read().strip() or 0)
        except (FileNotFoundError, ValueError):
            return 0

    def rolls(self, timeout):
        """The metronome sounds (it clicks twice a second at the session's 120 bpm)."""
        before = self.clicks()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.clicks() > before:
                return True
            time.sleep(0.1)
        return False

    def stands_still(self, timeout):
        """No click for longer than a beat and a half."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            before = self.clicks()
            time.sleep(0.8)
            if self.clicks() == before:
                return True
        return False

    def activate(self, window):
        """The keyboard to a window: through the window manager, or directly without one."""
        if self.window_manager:
            driver.run('xdotool', 'windowactivate', '--sync', window)
        else:
            driver.run('xdotool', 'windowfocus', '--sync', window)

    def space_in_ardour(self):
        self.activate(self.main_window)
        key('space')

    # -- what the plug-in's window shows --------------------------------------------------------
    def accent_block(self, shot, x, y, w, h, min_run=80):
        """The middle of an accent-filled box in an editor area: rows holding a long accent run
        (outlines and curves are thin)."""
        sx, sy = self.editor.at(x, y)
        area = shot.pixels[sy:sy + h, sx:sx + w]
        # The accent, or its hover shade under the pointer.
        accent = np.zeros(area.shape[:2], dtype=bool)
        for colour in (ACCENT, ACCENT_HOVER):
            accent |= np.all(np.abs(area - driver.hex_colour(colour)) <= 12, axis=2)
        rows = [r for r in range(accent.shape[0]) if longest_run(accent[r]) >= min_run]
        if len(rows) < 16:
            return None
        r = rows[len(rows) // 2]
        return x + int(np.median(np.nonzero(accent[r])[0])), y + r

    def agreement_showing(self, shot):
        (x, y, w, h), _, _ = agreement_buttons()
        return self.editor.fraction(shot, x + 4, y + 4, w - 8, h - 8, ACCENT, 12) > 0.5

    def start_capture_button(self, shot):
        return self.accent_block(shot, 0, TOOLBAR_H, EDITOR_W, EDITOR_H - TOOLBAR_H, 120)

    def strip_button(self, shot):
        """"Build match" at the right of the capture strip."""
        top = EDITOR_H - BAND_H
        x = EDITOR_W - 16 - STRIP_BUTTON_COLUMN
        if self.editor.fraction(shot, x + 6, top + 24, STRIP_BUTTON_COLUMN - 12, 20, ACCENT, 16) > 0.6:
            return x + STRIP_BUTTON_COLUMN // 2, top + BAND_H // 2
        return None

    def eq_view(self, shot):
        # Ready: "Build match" gone and the toolbar's "Export IR..." accent-filled.
        x, y, w, h = export_button()
        return self.strip_button(shot) is None and self.editor.fraction(shot, x + 6, y + 6, w - 12, h - 12,
                                                                        ACCENT, 16) > 0.4

    def gain_text_box(self, shot):
        # The value's text box is drawn with an accent outline around the value.
        x, y, w, h = GAIN_VALUE
        return self.editor.count(shot, x - 4, EDITOR_H - BAND_H + y - 3, w + 8, h + 6, ACCENT, 20) > 150

    def point_face(self, shot):
        # A selected point: the gain knob's accent arc in the band strip.
        x, y, w, h = GAIN_KNOB
        return self.editor.count(shot, x, EDITOR_H - BAND_H + y, w, h, ACCENT, 30) > 20

    def save_button(self, shot):
        """The call-out's "Save IR...": the one accent-filled box below the toolbar."""
        return self.accent_block(shot, 0, TOOLBAR_H + 2, EDITOR_W, 400)

    # -- steps ------------------------------------------------------------------------------------
    def open_plugin_window(self):
        self.activate(self.main_window)
        key('alt+m')  # Ardour's mixer

        def processor_entry(shot):
            # Ardour draws a plug-in's entry in a strip's processor box dark red (green and blue
            # equal, red about twice either); Pickup's strip is the left-most one.
            px = shot.pixels[:, :SCREEN_W // 2]
            r, g, b = px[:, :, 0], px[:, :, 1], px[:, :, 2]
            red = (r > 70) & (r < 135) & (r * 10 > g * 18) & (np.abs(g - b) <= 2)
            rows = [y for y in range(px.shape[0]) if longest_run(red[y]) >= 60]
            if not rows:
                return None
            rows = [y for y in rows if y <= rows[0] + 24]
            y = (rows[0] + rows[-1]) // 2
            return int(np.median(np.nonzero(red[y])[0])), y

        shot = wait_for(self.screen, 'mixer with Tonewright on Pickup', lambda s: processor_entry(s) is not None, 30)
        x, y = processor_entry(shot)
        point(x, y)
        driver.run('xdotool', 'click', '--repeat', '2', '--delay', '80', '1')
        window = find_window(PLUGIN_WINDOW, 30)
        if window is None:
            raise StepFailed(f'no window "{PLUGIN_WINDOW}" after a double-click on the mixer\'s Tonewright entry')
        # Into the lower right corner, below the main window's clocks.
        _, _, w, h = x11_geometry(window)
        x, y, w, h = move_client(window, SCREEN_W - w - 40, SCREEN_H - h - 4)
        if x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
            raise StepFailed(f'the plug-in window does not fit on the screen: {x}, {y}, {w} x {h}')
        self.plugin_window = window
        self.editor = PluginEditor(window)

    def agreement_keys(self):
        wait_for(self.screen, 'agreement page', self.agreement_showing, 60)
        _, _, (bx, by, bw, bh) = agreement_buttons()
        self.editor.click(bx + bw // 2, by + bh // 2)
        key('Tab')
        key('Return')
        notices = find_window('Third-party notices', 15)
        if notices is None:
            self.screen.grab('no-notices')
            raise StepFailed('Tab and Return on the agreement page did not open "Third-party notices"')
        self.screen.grab('notices-from-keys')
        self.activate(notices)
        key('Escape')
        wait_until('the notices closing on Escape', lambda: not driver.window_showing('Third-party notices'), 15)
        shot = self.screen.grab('agreement-after-notices')
        if not self.agreement_showing(shot):
            raise StepFailed(f'the agreement page went away without "I agree" ({shot.path})')

    def agree(self):
        agree, _, _ = agreement_buttons()
        self.editor.click(*centre(agree))
        wait_for(self.screen, 'capture page', lambda s: self.start_capture_button(s) is not None, 20)

    def capture(self):
        if not self.stands_still(10):
            raise StepFailed('the metronome clicks before the transport was started')
        self.space_in_ardour()
        if not self.rolls(10):
            self.screen.grab('not-rolling')
            raise StepFailed('Space in Ardour\'s main window did not roll the transport (no metronome)')
        self.screen.grab('transport-rolling')
        shot = self.screen.grab('capture-page')
        x, y = self.start_capture_button(shot)
        self.editor.click(x, y)
        wait_for(self.screen, 'capture complete (Build match in the strip)', lambda s: self.strip_button(s) is not None,
                 120, 0.5)
        if not self.rolls(5):
            raise StepFailed('the transport stopped during the capture')
        self.space_in_ardour()
        if not self.stands_still(10):
            raise StepFailed('Space in Ardour\'s main window did not stop the transport')

    def build(self):
        shot = self.screen.grab('captured')
        self.editor.click(*self.strip_button(shot))
        wait_for(self.screen, 'EQ view', self.eq_view, 120, 0.5)

    def tooltip(self):
        # A click inside the editor first (on the toolbar's title, which does nothing), as a user's
        # would be: the keyboard goes back to the host, and JUCE must still count its window in
        # front while the host's program has the keyboard.
        start = self.editor.at(60, TOOLBAR_H // 2)
        click(*start)
        ex, ey = centre(export_button())
        glide(start, self.editor.at(ex, ey))
        px, py = self.editor.at(ex, ey)

        def tip(shot):
            # Left of and below a pointer in the right half of the editor: the surface-filled box.
            return shot.fraction_of(px - 12 - 200, py + 8, 190, 18, SURFACE, 6) > 0.5

        started = time.monotonic()
        wait_for(self.screen, 'tooltip beside Export IR', tip, 2.5, 0.1)
        say(f'tooltip seen {time.monotonic() - started:.1f} s after the pointer came to rest')
        glide((px, py), self.editor.at(EDITOR_W // 2, TOOLBAR_H + 60), 4)

    def settings_from_menu(self):
        more = (EDITOR_W - 12 - 16, TOOLBAR_H // 2)
        self.editor.click(*more)
        menu = find_window('menu', 10)
        if menu is None:
            self.screen.grab('no-menu')
            raise StepFailed('a click on "…" showed no menu window')
        mx, my, mw, mh = x11_geometry(menu)
        say(f'the More menu at {mx}, {my}, {mw} x {mh}')
        self.screen.grab('more-menu')
        if mh != MENU_HEIGHT or mx < 0 or my < 0 or mx + mw > SCREEN_W or my + mh > SCREEN_H:
            raise StepFailed(f'the More menu is not whole on the screen: {mx}, {my}, {mw} x {mh} '
                             f'(a whole menu is {MENU_HEIGHT} high)')
        item_y = my + SETTINGS_ITEM[0] + SETTINGS_ITEM[1] // 2
        target = (mx + mw // 2, item_y)
        glide(self.editor.at(*more), target, 12)

        def highlighted(shot):
            return shot.fraction_of(mx + 8, item_y - 6, mw - 16, 12, HIGHLIGHT, 6) > 0.3

        try:
            wait_for(self.screen, 'Settings... highlighted in the menu', highlighted, 5, 0.1)
        except StepFailed as failure:
            state = 'open' if driver.window_showing('menu') else 'closed'
            raise StepFailed(f'the menu is {state} and "Settings..." is not highlighted under the pointer: {failure}')
        say('"Settings..." highlighted under the pointer')
        click_here()
        settings = find_window('Settings', 15)
        if settings is None:
            self.screen.grab('no-settings')
            raise StepFailed('choosing "Settings..." opened no "Settings" window')
        self.screen.grab('settings')
        say('the Settings window open')
        self.activate(settings)
        key('Escape')
        wait_until('the Settings window closing on Escape', lambda: not driver.window_showing('Settings'), 15)

    def saved_bands(self):
        """The active EQ points' gains in dB, as Ardour saved the plug-in's parameters."""
        root = ET.parse(self.session_file).getroot()
        plugin = next(p for p in root.iter('Processor') if p.get('name') == 'Tonewright')
        values = {int(p.get('id')): float(p.get('value')) for p in plugin.find('vst3').iter('Port')}
        bands = {}
        for slot in range(64):
            active = values.get(juce_param_id(f'band{slot}_active'))
            if active is None:
                break
            if active > 0.5:
                bands[slot] = -24.0 + 48.0 * values[juce_param_id(f'band{slot}_gain')]
        return bands

    def typed_gain(self):
        self.editor.double_click(EDITOR_W // 2, TOOLBAR_H + 260)
        wait_for(self.screen, 'the new point in the band strip', self.point_face, 10)
        gx, gy, _, gh = GAIN_VALUE
        self.editor.double_click(gx + 14, EDITOR_H - BAND_H + gy + gh // 2)
        try:
            wait_for(self.screen, 'the gain\'s text box', self.gain_text_box, 5, 0.1)
        except StepFailed as failure:
            raise StepFailed(f'a double-click on the gain value opened no text box: {failure}')
        type_text('4.5')
        key('Return')
        try:
            wait_for(self.screen, 'the gain\'s text box closed', lambda s: not self.gain_text_box(s), 5, 0.1)
        except StepFailed as failure:
            raise StepFailed(f'Return did not close the gain\'s text box: {failure}')

        before = os.stat(self.session_file).st_mtime_ns
        key('ctrl+s')
        try:
            wait_until('Ardour saving the session', lambda: os.stat(self.session_file).st_mtime_ns != before, 10)
        except StepFailed:
            self.screen.grab('not-saved')
            raise StepFailed('Ctrl+S after Return did not reach Ardour: the session was not saved')
        bands = self.saved_bands()
        say(f'saved EQ points (slot: gain dB): {bands}')
        if len(bands) != 1 or abs(list(bands.values())[0] - 4.5) > 0.05:
            raise StepFailed(f'the saved session holds {bands}, not one point at +4.5 dB')

    def export(self, name, length, rate, length_index, rate_index):
        target = os.path.join(self.scratch, 'exports', f'{name}.wav')
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.editor.click(*centre(export_button()))
        try:
            shot = wait_for(self.screen, 'export call-out', lambda s: self.save_button(s) is not None, 10)
        except StepFailed as failure:
            raise StepFailed(f'"Export IR..." opened no call-out: {failure}')
        sx, sy = self.save_button(shot)
        say('the export call-out open')
        # The export panel is 340 wide; its length segments lie at y 50 to 80, its rate segments
        # at 126 to 156, and "Save IR..." is 120 x 34 at (220, 170).
        ox, oy = sx - 280, sy - 187
        length_at = (ox + 340 * (2 * length_index + 1) // 8, oy + 65)
        rate_at = (ox + 340 * (2 * rate_index + 1) // 6, oy + 141)
        self.editor.click(*length_at)
        self.editor.click(*rate_at)
        try:
            wait_for(self.screen, 'export choices made',
                     lambda s: all(self.editor.fraction(s, x - 20, y - 10, 40, 20, HIGHLIGHT, 6) > 0.5
                                   for x, y in (length_at, rate_at)), 10)
        except StepFailed as failure:
            if self.save_button(self.screen.grab('choices-not-made')) is None:
                raise StepFailed(f'the call-out closed at the clicks on its length and rate: {failure}')
            raise
        glide(self.editor.at(*rate_at), self.editor.at(sx, sy))
        shot = self.screen.grab('pointer-on-save')
        if self.save_button(shot) is None:
            raise StepFailed(f'the call-out closed as the pointer moved onto "Save IR..." ({shot.path})')
        click_here()
        say('"Save IR..." clicked')
        dialog = find_window('Export Impulse Response', 15)
        if dialog is None:
            self.screen.grab('no-save-dialog')
            raise StepFailed('"Save IR..." opened no "Export Impulse Response" dialog')
        # JUCE's own file browser: the file name box lies 65 units above the dialog's bottom; a
        # full path and Return open its folder, a second Return takes the file.
        x, y, w, h = x11_geometry(dialog)
        click(x + w // 2, y + h - 65)
        key('ctrl+a')
        type_text(target)
        key('Return')
        deadline = time.monotonic() + 15
        while driver.window_showing('Export Impulse Response'):
            if time.monotonic() > deadline:
                raise StepFailed('the "Export Impulse Response" dialog did not close')
            time.sleep(0.5)
            if driver.window_showing('Export Impulse Response'):
                key('Return')
        say(f'the save dialog took {target}')
        expected = ('Channels       : 1', f'Sample Rate    : {rate}', f'{length} samples', '32-bit Floating Point')

        def written():
            info = driver.run('sox', '--i', target, check=False).stdout if os.path.exists(target) else ''
            return all(e in info for e in expected)

        try:
            wait_until(f'{target} with {expected}', written, 30)
        except StepFailed:
            info = driver.run('sox', '--i', target, check=False) if os.path.exists(target) else None
            raise StepFailed(f'the exported file is not as chosen: {info.stdout if info else "no file"}')
        info = driver.run('sox', '--i', target).stdout
        say('sox reads it back: ' + '; '.join(' '.join(line.split()) for line in info.splitlines()
                                              if line.startswith(('Channels', 'Sample Rate', 'Duration', 'Sample Encoding'))))
        return target

    def space_after_click(self):
        if not self.stands_still(10):
            raise StepFailed('the transport rolls before Space was pressed')
        self.editor.click(EDITOR_W // 4, TOOLBAR_H + 60)
        key('space')
        if not self.rolls(10):
            self.screen.grab('space-lost')
            raise StepFailed('Space after a click on the graph did not roll Ardour\'s transport')
        self.screen.grab('rolling-after-space')
        # The toolbar's title: no button, no text box.
        self.editor.click(60, TOOLBAR_H // 2)
        key('space')
        if not self.stands_still(10):
            self.screen.grab('still-rolling')
            raise StepFailed('Space after a click on the toolbar did not stop Ardour\'s transport')

    def recover(self):
        """After a step failed: its windows closed and the transport stopped, so that the steps
        after it start as they would have."""
        self.screen.grab('after-failure')
        if driver.window_showing('menu') or self.save_button(self.screen.grab('call-out-left')) is not None:
            self.editor.click(60, TOOLBAR_H // 2)  # a click outside dismisses a menu or call-out
        for title in ('Settings', 'Third-party notices', 'Export Impulse Response'):
            window = find_window(title, 1)
            if window:
                self.activate(window)
                key('Escape')
                wait_until(f'"{title}" closing', lambda: not driver.window_showing(title), 10)
        if not self.stands_still(3):
            self.space_in_ardour()
            self.stands_still(10)

    def main(self):
        self.step = '0. programs'
        for program in ('Xvfb', 'openbox' if self.window_manager else 'Xvfb', 'xprop', 'xwininfo', 'xdotool', 'xwd', 'jackd', 'jack_lsp',
                        'jack_connect', 'jack_disconnect', 'ardour', 'ardour7-lua', 'sox'):
            driver.which(program)
        for program in ('zenity', 'kdialog'):
            if shutil.which(program):
                raise StepFailed(f'{program} is installed: the plug-in would show its file dialog instead of '
                                 'JUCE\'s own file browser, which this walk drives')

        self.step = f'0a. a display {"with openbox" if self.window_manager else "without a window manager"}, a JACK server with the dummy driver'
        self.start_display()
        self.start_jack()

        say('display and JACK server up')
        self.step = '0b. a session: Tonewright on "Pickup", "Mic" into its side chain'
        self.install_plugin()
        self.make_session()
        pair = os.path.join(self.scratch, 'pair')
        os.makedirs(pair)
        signals.make_pair(pair, 30.0, RATE)
        self.start_player(pair)

        say('session made, player playing')
        self.step = '0c. Ardour\'s window on the session, on JACK, the player in both tracks'
        self.write_ardour_config()
        self.start_ardour()

        say('Ardour on JACK, the player in both tracks')
        self.step = '0d. the plug-in\'s window from the mixer'
        self.open_plugin_window()
        say('the plug-in\'s window open')

        # The steps after "Build match" do not need each other: one that fails is recorded, its
        # windows are closed, and the walk goes on, so that a run names every failing step.
        steps = [
            ('1a. the agreement page from the keyboard: a click on its text, Tab, Return open the notices',
             self.agreement_keys, False),
            ('1. I agree', self.agree, True),
            ('2. roll the transport (Space in Ardour) and capture while it rolls', self.capture, True),
            ('3. Build match until the EQ view shows', self.build, True),
            ('4. after a click in the editor, a tooltip shows over "Export IR..." within 2.5 s', self.tooltip, False),
            ('5. the More menu: move to "Settings...", choose it, close the Settings window',
             self.settings_from_menu, False),
            # Before any EQ point: the response is then the match alone, to be compared.
            ('6. export 4096 samples at 48 kHz through the call-out and the save dialog',
             lambda: self.check_export(self.export('Tonewright walk 4096', 4096, 48000, 2, 1)), False),
            ('7. a point on the graph, 4.5 typed into its gain, Return; Ctrl+S saves it in the session',
             self.typed_gain, False),
            ('8. export again: 2048 samples at 44.1 kHz', lambda: self.export('Tonewright walk 2048', 2048, 44100, 1, 0),
             False),
            ('9. a click on the graph, then Space: the transport rolls; a click on the toolbar, Space stops it',
             self.space_after_click, False),
        ]
        for name, run_step, needed_by_the_rest in steps:
            self.step = name
            started = time.monotonic()
            say(f'-- {name}')
            try:
                run_step()
                say(f'passed ({time.monotonic() - started:.0f} s): {name}')
            except StepFailed as failure:
                say(f'FAILED ({time.monotonic() - started:.0f} s): {name}: {failure}')
                self.failures.append((name, str(failure)))
                if needed_by_the_rest:
                    raise StepFailed(f'{failure} (the steps after it need it)')
                self.step = f'recovering after {name}'
                self.recover()

    def check_export(self, path):
        """The response against the known colour of the mic, shape only: the host's pan law and
        fader set the level between the two, which the walk does not model."""
        ir = signals.decode(path)
        n = 1 << 16
        f = np.fft.rfftfreq(n, 1.0 / RATE)
        _, got = signals.third_octave_levels(np.abs(np.fft.rfft(ir, n)), f)
        centres, want = signals.third_octave_levels(10 ** (signals.filter_magnitude_db(f) / 20), f)
        difference = got - want
        offset = float(np.mean(difference))
        worst = float(np.max(np.abs(difference - offset)))
        say(f'exported response: level {offset:+.2f} dB from the known filter, shape within {worst:.2f} dB '
              f'over {len(centres)} third octaves from {centres[0]:.0f} Hz to {centres[-1]:.0f} Hz')
        if worst > signals.TOLERANCE_DB:
            raise StepFailed(f'the exported response is not the mic\'s known colour: {worst:.2f} dB off in shape')

    def cleanup(self):
        for process in reversed(self.processes):
            process.stop(signal.SIGKILL if process is getattr(self, 'ardour', None) else signal.SIGTERM)
        shutil.rmtree(self.scratch, ignore_errors=True)


class _Started(driver.Process):
    """A process started by hand (Xvfb, for its display number pipe), stopped like the others."""

    def __init__(self, proc, log):
        self.proc = proc
        self.log = log


def main():
    started = time.monotonic()
    walk = Walk(sys.argv[1], sys.argv[2], '--no-window-manager' not in sys.argv[3:])
    # Stopped from outside (a CI time limit): the programs started here go with the walk.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        walk.main()
        if walk.failures:
            raise StepFailed(f'{len(walk.failures)} step(s) failed')
    except StepFailed as failure:
        for name, reason in walk.failures:
            print(f'HOST WALK FAILED at step {name}: {reason}', file=sys.stderr)
        if not walk.failures or walk.failures[-1][0] != walk.step:
            print(f'HOST WALK FAILED at step {walk.step}: {failure}', file=sys.stderr)
        print(f'screenshots and logs: {walk.out}', file=sys.stderr)
        for name in sorted(glob.glob(os.path.join(walk.out, '*.log'))):
            with open(name) as log:
                text = log.read()
            print(f'--- {os.path.basename(name)} (last lines)', file=sys.stderr)
            print('\n'.join(text.splitlines()[-15:]), file=sys.stderr)
        return 1
    finally:
        walk.cleanup()
    shutil.rmtree(os.path.join(walk.out, 'screenshots'), ignore_errors=True)
    say(f'host walk in Ardour\'s window passed in {time.monotonic() - started:.0f} s')
    return 0


if __name__ == '__main__':
    sys.exit(main())
