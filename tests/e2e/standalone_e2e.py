#!/usr/bin/python3
"""The standalone application used through its window, as a person would, on a JACK server that
runs the dummy driver (no sound card needed).

    standalone_e2e.py <Tonewright binary> <output folder>

Every step checks what the window shows in a screenshot, at places the editor's layout rules
give, in the colours of the palette. A failed run prints the step and leaves its screenshots and
logs in the output folder; a passing run leaves only a summary there.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

import driver
from driver import StepFailed, click, key, type_text, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import signals  # noqa: E402

# Palette colours the checks look for.
BACKGROUND = '#1b1714'
PANEL = '#221e1a'
ACCENT = '#d4a25a'
ERROR = '#d9695b'
HIGHLIGHT = '#38322c'

# The editor's unscaled size at the default interface scale, and its fixed rows.
EDITOR_W, EDITOR_H = 980, 640
TOOLBAR_H = 52
PLAYBACK_H = 56
BAND_H = 68
RATE = 48000


class Editor:
    """Positions inside the editor's content, turned into screen positions."""

    def __init__(self, window, screen):
        self.window = window
        self.screen = screen
        self.locate()

    def locate(self):
        # JUCE's window draws an equal border on three sides and its title bar above the editor.
        self.window.update()
        border = (self.window.width - EDITOR_W) // 2
        self.x0 = self.window.x + border
        self.y0 = self.window.y + self.window.height - border - EDITOR_H

    def at(self, x, y):
        return self.x0 + x, self.y0 + y

    def click(self, x, y):
        click(*self.at(x, y))

    def fraction(self, shot, x, y, w, h, colour, tolerance=6):
        sx, sy = self.at(x, y)
        return shot.fraction_of(sx, sy, w, h, colour, tolerance)


# Layout rules of the pages the test uses, in content units (980 x 640).
def agreement_buttons(standalone=True):
    bw, bh = min(EDITOR_W - 48, 680), min(EDITOR_H - 56, 640)
    bx, by = (EDITOR_W - bw) // 2, (EDITOR_H - bh) // 2
    hh = min(bh, 92)
    rest = bh - hh
    rh = min(rest, 38)
    row = by + hh + rest - rh
    wa = min(bw, 130)
    agree = (bx + bw - wa, row, wa, rh)
    r = bw - wa - min(bw - wa, 10)
    wq = min(r, 90)
    quit_button = (bx + r - wq, row, wq, rh)
    return agree, quit_button, (bx, by, bw, bh)


def longest_run(flags):
    best = run = 0
    for flag in flags:
        run = run + 1 if flag else 0
        best = max(best, run)
    return best


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def export_button():
    right = EDITOR_W - 12 - 32 - 8
    return (right - 116, (TOOLBAR_H - 32) // 2, 116, 32)


def play_button():
    top = EDITOR_H - PLAYBACK_H
    return (16, top + 10, 36, 36)


def wizard_column():
    cw = min(EDITOR_W - 48, 480)
    return (EDITOR_W - cw) // 2, cw


class Run:
    def __init__(self, app, out):
        self.app_path = os.path.abspath(app)
        self.out = os.path.abspath(out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.scratch = tempfile.mkdtemp(prefix='tonewright-e2e-')
        self.home = os.path.join(self.scratch, 'home')
        self.config = os.path.join(self.home, '.config')
        self.runtime = os.path.join(self.scratch, 'run')
        for folder in (self.config, self.runtime):
            os.makedirs(folder)
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                        JACK_DEFAULT_SERVER=f'tonewright-e2e-{os.getpid()}', JACK_NO_AUDIO_RESERVATION='1')
        os.environ.update({k: self.env[k] for k in ('HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'JACK_DEFAULT_SERVER',
                                                    'JACK_NO_AUDIO_RESERVATION')})
        self.screen = driver.Screen(os.path.join(self.out, 'screenshots'))
        self.jack = None
        self.app = None
        self.step = 'setting up'

    # -- programs -----------------------------------------------------------------------------
    def start_jack(self):
        self.jack = driver.Process(['jackd', '--no-realtime', '-d', 'dummy', '-r', str(RATE), '-p', '512'],
                                   os.path.join(self.out, 'jackd.log'), env=self.env)
        deadline = time.monotonic() + 20
        while driver.run('jack_lsp', check=False).returncode != 0:
            if not self.jack.alive() or time.monotonic() > deadline:
                raise StepFailed('the JACK server did not start')
            time.sleep(0.2)

    def write_device_setup(self):
        # The standalone wrapper's own settings: play through JACK, do not mute the input.
        with open(os.path.join(self.config, 'Tonewright.settings'), 'w') as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                      '  <VALUE name="audioSetup">\n'
                      '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
                      f'audioInputDeviceName="system" audioDeviceRate="{RATE}.0" audioDeviceBufferSize="512"/>\n'
                      '  </VALUE>\n  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n')

    def start_app(self, name):
        self.app = driver.Process([self.app_path], os.path.join(self.out, f'app-{name}.log'), env=self.env)
        window = driver.Window('Tonewright')
        self.editor = Editor(window, self.screen)
        return self.editor

    def quit_app_from_window(self, scale=1.0):
        # The close button of JUCE's own title bar: the right end of the strip above the editor.
        window = self.editor.window
        window.update()
        title_h = window.height - round(EDITOR_H * scale)
        click(window.x + window.width - title_h // 2 - 2, window.y + title_h // 2)
        status = self.app.wait(30)
        if status is None:
            raise StepFailed('the application did not quit within 30 s of its close button')
        if status != 0:
            raise StepFailed(f'the application quit with status {status}')
        self.app = None

    def record_output(self, name, seconds=2):
        path = os.path.join(self.scratch, f'{name}.wav')
        driver.run('timeout', str(seconds + 20), 'jack_rec', '-f', path, '-d', str(seconds),
                   'Tonewright:out_1', 'Tonewright:out_2')
        return path

    # -- what the window shows ----------------------------------------------------------------
    def agreement_showing(self, shot):
        agree, _, _ = agreement_buttons()
        x, y, w, h = agree
        return self.editor.fraction(shot, x + 4, y + 4, w - 8, h - 8, ACCENT, 12) > 0.5

    def keys_stay_on_the_agreement_page(self, editor):
        """The page has the keyboard from the start, without a click: "I agree" holds it, and
        seven Tabs go round "I agree", "Third-party notices" and "Quit" twice and stop on the
        notices, which Space opens. Had Tab walked into the wizard behind the page, a key would
        open its file chooser instead; Ctrl+comma, the settings' key, does nothing while the page
        shows. (Once the notices close, a bare X server gives the keyboard to no window, so the
        keys stop here.)"""
        self.step = '1a. Tab, Space and Return on the agreement page, with no click, reach nothing behind it'
        key('ctrl+comma')
        for _ in range(7):
            key('Tab')
        self.screen.grab('agreement-after-tabs')
        key('space')
        driver.Window('Third-party notices', timeout=20)
        self.screen.grab('agreement-notices-from-space')
        for title in ('Choose the pickup (DI) recording', 'Choose the microphone recording', 'Settings'):
            if driver.window_showing(title):
                raise StepFailed(f'a key reached what lies behind the page: "{title}" opened')
        driver.close_with_escape('Third-party notices')
        shot = self.screen.grab('agreement-still-showing')
        if not self.agreement_showing(shot):
            raise StepFailed('the agreement page went away without "I agree"')
        self.step = '1. first start shows the agreement page; I agree'

    def graph_area(self, shot):
        """The graph at the ready step: between the toolbar and the band strip."""
        sx, sy = self.editor.at(0, TOOLBAR_H)
        return shot.pixels[sy:sy + EDITOR_H - TOOLBAR_H - BAND_H - PLAYBACK_H, sx:sx + EDITOR_W]

    def graph_at_rest(self):
        """The graph once nothing in it moves any more: two screenshots a second apart agree."""
        deadline = time.monotonic() + 60
        last = self.graph_area(self.screen.grab('graph-settling'))
        while True:
            time.sleep(1.0)
            shot = self.screen.grab('graph-settling')
            area = self.graph_area(shot)
            if np.array_equal(area, last):
                return area
            if time.monotonic() > deadline:
                raise StepFailed(f'the graph did not come to rest ({shot.path})')
            last = area

    def expect_graph_painted_again(self, before, what):
        """What a closed window uncovered is painted again at once, with the pointer kept still
        outside the window (a pointer that moves there would make it paint for its own sake)."""
        def same(shot):
            return np.count_nonzero(np.any(np.abs(self.graph_area(shot) - before) > 4, axis=2)) <= 20

        wait_for(self.screen, f'graph painted again after {what}', same, 5)

    def pointer_outside(self):
        """The pointer to the screen's far corner, away from the window and its dialogs."""
        width, height = (int(v) for v in driver.run('xdotool', 'getdisplaygeometry').stdout.split())
        driver.run('xdotool', 'mousemove', '--sync', str(width - 1), str(height - 1))

    def recordings_page(self, shot):
        # The wizard page fills the area below the toolbar with the background colour; its
        # two drop zones are panels in the content column.
        cx, cw = wizard_column()
        return (not self.agreement_showing(shot)
                and self.editor.fraction(shot, 4, TOOLBAR_H + 4, cx - 8, 200, BACKGROUND) > 0.95
                and self.editor.fraction(shot, cx, TOOLBAR_H, cw, EDITOR_H - TOOLBAR_H, PANEL) > 0.05)

    def find_rows(self, shot, colour, x, w, y0, y1, share=0.5, tolerance=8):
        rows = []
        for y in range(y0, y1):
            if self.editor.fraction(shot, x, y, w, 1, colour, tolerance) > share:
                rows.append(y)
        return rows

    def drop_zone_rows(self, shot):
        """The two drop zones, found as runs of panel-coloured rows in the content column."""
        cx, cw = wizard_column()
        # A thin column just inside the zones' left border, where no text is drawn.
        rows = self.find_rows(shot, PANEL, cx + 4, 8, TOOLBAR_H, EDITOR_H, 0.9, 3)
        runs = []
        for y in rows:
            if runs and y == runs[-1][1] + 1:
                runs[-1][1] = y
            else:
                runs.append([y, y])
        runs = [r for r in runs if r[1] - r[0] > 20]
        if len(runs) < 2:
            raise StepFailed(f'expected two drop zones on the recordings page, found {len(runs)} ({shot.path})')
        return runs[0], runs[1]

    def build_button(self, shot):
        """The recordings page's "Build match": the accent-filled box below the drop zones."""
        cx, _ = wizard_column()
        rows = self.find_rows(shot, ACCENT, cx + 10, 110, TOOLBAR_H, EDITOR_H, 0.8, 12)
        if not rows:
            return None
        return (cx, rows[0], 130, rows[-1] - rows[0] + 1)

    def eq_view(self, shot):
        # Ready: the wizard is hidden, the playback strip's panel colour lies along the bottom and
        # the toolbar's Export button is accent-filled.
        x, y, w, h = export_button()
        return (self.editor.fraction(shot, 0, EDITOR_H - PLAYBACK_H + 4, EDITOR_W, 4, PANEL, 8) > 0.5
                and self.editor.fraction(shot, x + 6, y + 6, w - 12, h - 12, ACCENT, 16) > 0.4)

    # -- steps ---------------------------------------------------------------------------------
    def type_into_file_dialog(self, title, path, pointer_away=False):
        """JUCE's own file browser (no zenity or kdialog here): the file name box lies 65 units
        above the dialog's bottom edge; a typed full path and Return open its folder, a second
        Return takes the file. pointer_away: the pointer leaves before the dialog closes, so
        that nothing but the closing itself makes the window under it paint."""
        dialog = driver.Window(title, timeout=30)
        click(dialog.x + dialog.width // 2, dialog.y + dialog.height - 65)
        key('ctrl+a')
        type_text(path)
        if pointer_away:
            self.pointer_outside()
        key('Return')
        deadline = time.monotonic() + 15
        while driver.window_showing(title):
            if time.monotonic() > deadline:
                raise StepFailed(f'the file dialog "{title}" did not close')
            time.sleep(0.5)
            if driver.window_showing(title):
                key('Return')

    def choose_file(self, zone, path, title):
        top, _ = zone
        cx, cw = wizard_column()
        # The zone's "Choose...": 90 x 32 at the right of the zone less 12, 18 below its top.
        self.editor.click(cx + cw - 12 - 45, top + 18 + 16)
        self.type_into_file_dialog(title, path)

    def load_pair(self, pickup, mic, name):
        shot = wait_for(self.screen, f'{name} recordings page', self.recordings_page, 60)
        pickup_zone, mic_zone = self.drop_zone_rows(shot)
        self.choose_file(pickup_zone, pickup, 'Choose the pickup (DI) recording')
        self.choose_file(mic_zone, mic, 'Choose the microphone recording')
        shot = wait_for(self.screen, f'{name} build enabled', lambda s: self.build_button(s) is not None, 20)
        bx, by, bw, bh = self.build_button(shot)
        self.editor.click(bx + bw // 2, by + bh // 2)
        return bx, by, bw, bh

    def expect_error(self, button, name):
        bx, by, bw, bh = button
        cx, cw = wizard_column()

        def error_shown(shot):
            sx, sy = self.editor.at(cx + 146, by)
            return shot.fraction_of(sx, sy, cw - 146, bh, ERROR, 40) > 0.01

        wait_for(self.screen, f'{name} error beside Build match', error_shown, 30)

    def main(self):
        for program in ('jackd', 'jack_lsp', 'jack_rec', 'xdotool', 'import', 'convert', 'sox'):
            driver.which(program)

        pair = os.path.join(self.scratch, 'good')
        short = os.path.join(self.scratch, 'short')
        other_rate = os.path.join(self.scratch, 'rate')
        late = os.path.join(self.scratch, 'late')
        for folder in (pair, short, other_rate, late):
            os.makedirs(folder)
        signals.make_pair(pair)
        signals.make_pair(short, seconds=3.0)
        signals.make_pair(other_rate, rate=44100)
        signals.make_pair(late, mic_late=3.0)

        self.step = '0. JACK server with the dummy driver'
        self.start_jack()
        self.write_device_setup()

        self.step = '1. first start shows the agreement page; I agree'
        editor = self.start_app('first')
        wait_for(self.screen, 'agreement page', self.agreement_showing, 60)
        agree, _, _ = agreement_buttons()
        self.keys_stay_on_the_agreement_page(editor)
        editor.click(*centre(agree))

        self.step = '2a. a pair of different sample rates is refused beside Build match'
        button = self.load_pair(f'{other_rate}/pickup.wav', f'{pair}/mic.wav', 'rates')
        self.expect_error(button, 'rates')

        self.step = '2b. a 3-second take is refused beside Build match'
        button = self.load_pair(f'{short}/pickup.wav', f'{short}/mic.wav', 'short')
        self.expect_error(button, 'short')

        self.step = '2c. one take whose mic was started 3 s late is refused beside Build match'
        button = self.load_pair(f'{late}/pickup.wav', f'{late}/mic.wav', 'late')
        self.expect_error(button, 'late')

        self.step = '2d. the good pair through the file choosers; 3. Build match until the EQ view shows'
        self.load_pair(f'{pair}/pickup.wav', f'{pair}/mic.wav', 'good')
        wait_for(self.screen, 'EQ view', self.eq_view, 180)

        self.step = '4. play the matched pickup, pause, play the mic: the device receives sound'
        editor.click(*centre(play_button()))
        matched = self.record_output('matched')
        if not signals.loud(matched):
            raise StepFailed('silence at the JACK outputs while playing the matched pickup')
        editor.click(*centre(play_button()))
        # The source control's right-most segment, "Mic", at the strip's right end; once chosen,
        # it is filled with the highlight colour.
        mic_x, mic_y = EDITOR_W - 16 - 20, EDITOR_H - PLAYBACK_H + 12 + 16
        editor.click(mic_x, mic_y)
        wait_for(self.screen, 'Mic chosen',
                 lambda shot: editor.fraction(shot, mic_x - 6, mic_y - 12, 12, 4, HIGHLIGHT, 6) > 0.9, 10)
        editor.click(*centre(play_button()))
        mic = self.record_output('mic')
        if not signals.loud(mic):
            raise StepFailed('silence at the JACK outputs while playing the mic')
        editor.click(*centre(play_button()))

        self.step = '5a. the More menu opened and closed: the graph under it is painted again'
        self.pointer_outside()
        rest = self.graph_at_rest()
        more = (EDITOR_W - 12 - 16, TOOLBAR_H // 2)
        editor.click(*more)
        wait_for(self.screen, 'More menu open',
                 lambda shot: np.count_nonzero(np.any(np.abs(self.graph_area(shot) - rest) > 4, axis=2)) > 2000, 10)
        self.pointer_outside()
        key('Escape')
        self.expect_graph_painted_again(rest, 'the More menu closed')

        self.step = '5. export 4096 samples at 48 kHz through the call-out and the save dialog'
        target = os.path.join(self.scratch, 'exports', 'Tonewright e2e.wav')
        os.makedirs(os.path.dirname(target))
        editor.click(*centre(export_button()))
        self.save_through_call_out(target)
        self.expect_graph_painted_again(rest, 'the save dialog closed')
        info = driver.run('sox', '--i', target).stdout
        print(info)
        for expected in ('Channels       : 1', 'Sample Rate    : 48000', '4096 samples', '32-bit Floating Point'):
            if expected not in info:
                raise StepFailed(f'exported file: "{expected}" not in sox --i output')
        if not signals.check_ir(target, RATE, f'{pair}/mic-gain.txt'):
            raise StepFailed('the exported response is not the known filter within 1.5 dB')

        self.step = '6a. quit from the window'
        self.quit_app_from_window()

        self.step = '6b. the second start skips the agreement'
        self.start_app('second')
        wait_for(self.screen, 'recordings page on second start', self.recordings_page, 60)
        self.quit_app_from_window()

        self.step = '6c. a record holding another hash asks again'
        record = os.path.join(self.config, 'Tonewright', 'agreement.txt')
        with open(record, 'rb') as f:
            lines = f.read().split(b'\r\n')
        lines[0] = b'0' * len(lines[0])
        with open(record, 'wb') as f:
            f.write(b'\r\n'.join(lines))
        self.start_app('third')
        wait_for(self.screen, 'agreement page again', self.agreement_showing, 60)
        self.quit_app_from_window()

        self.step = '7a. the JACK client and its ports carry the product\'s name'
        editor = self.start_app('named')
        wait_for(self.screen, 'agreement page, fourth start', self.agreement_showing, 60)
        editor.click(*centre(agree))
        ports = driver.run('jack_lsp').stdout.split()
        for port in ('Tonewright:out_1', 'Tonewright:out_2', 'Tonewright:in_1'):
            if port not in ports:
                raise StepFailed(f'no JACK port {port}: {ports}')

        self.step = '7b. a file that is no sound file is refused in its zone, saying so'
        notes = os.path.join(self.scratch, 'notes.wav')
        with open(notes, 'wb') as f:
            f.write(np.random.default_rng(5).integers(0, 256, 4096, dtype=np.uint8).tobytes())
        shot = wait_for(self.screen, 'recordings page, fourth start', self.recordings_page, 60)
        pickup_zone, _ = self.drop_zone_rows(shot)
        self.choose_file(pickup_zone, notes, 'Choose the pickup (DI) recording')
        cx, cw = wizard_column()
        top = pickup_zone[0]
        wait_for(self.screen, 'refusal in the pickup zone',
                 lambda s: editor.fraction(s, cx + 16, top + 33, cw - 32 - 110, 24, ERROR, 40) > 0.01, 20)

        self.step = '7c. one file as pickup and mic is refused beside Build match'
        button = self.load_pair(f'{pair}/pickup.wav', f'{pair}/pickup.wav', 'same file')
        self.expect_error(button, 'same file')

        self.step = '7d. at 150 % the window stays on the screen, its centre kept where there is room'
        window = editor.window
        driver.run('xdotool', 'windowmove', window.id, '800', '200')
        deadline = time.monotonic() + 10
        while window.update() or (window.x, window.y) != (800, 200):
            if time.monotonic() > deadline:
                raise StepFailed(f'the window did not move to 800, 200 (at {window.x}, {window.y})')
            time.sleep(0.2)
        before = (window.x, window.y, window.width, window.height)
        editor.locate()
        editor.click(EDITOR_W // 2, TOOLBAR_H + 10)  # the page's background: the editor keeps the focus
        key('ctrl+comma')
        settings = driver.Window('Settings', timeout=20)
        # The settings content is 440 x 128 at the bottom of its window; "150%" is the last of four
        # segments across (24, 48, 392, 34).
        border = (settings.width - 440) // 2
        click(settings.x + border + 24 + 392 * 7 // 8, settings.y + settings.height - border - 128 + 48 + 17)
        deadline = time.monotonic() + 20
        while window.update() or window.width < before[2] * 1.4:
            if time.monotonic() > deadline:
                raise StepFailed(f'the window did not grow to 150 % ({window.width} x {window.height})')
            time.sleep(0.2)
        screen_w, screen_h = shot.pixels.shape[1], shot.pixels.shape[0]
        print(f'window before {before}, after {(window.x, window.y, window.width, window.height)}, screen {screen_w} x {screen_h}')
        if window.x < 0 or window.y < 0 or window.x + window.width > screen_w or window.y + window.height > screen_h:
            raise StepFailed(f'at 150 % the window reaches off the {screen_w} x {screen_h} screen: '
                             f'{window.x}, {window.y}, {window.width} x {window.height}')
        # Room below: the vertical centre stays; none to the right: pushed against the right edge.
        if abs((window.y + window.height / 2) - (before[1] + before[3] / 2)) > 1 or window.x + window.width != screen_w:
            raise StepFailed(f'the window was not kept about its centre: {before} -> '
                             f'{(window.x, window.y, window.width, window.height)}')
        self.screen.grab('150-percent-on-screen')
        driver.close_with_escape('Settings')
        self.quit_app_from_window(1.5)

        self.step = '7e. without an audio output, Play says where to choose one and stays Play'
        # A JACK server that nobody runs: the application opens no device.
        with open(os.path.join(self.config, 'Tonewright', 'settings.xml'), 'w') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    '  <VALUE name="interfaceScale" val="1.0"/>\n</PROPERTIES>\n')
        self.env['JACK_DEFAULT_SERVER'] = 'tonewright-e2e-nobody'
        editor = self.start_app('no-output')
        self.load_pair(f'{pair}/pickup.wav', f'{pair}/mic.wav', 'no output')
        wait_for(self.screen, 'EQ view without output', self.eq_view, 180)
        px, py, pw, ph = play_button()
        before = self.screen.grab('play-before')
        editor.click(*centre(play_button()))
        strip_top = EDITOR_H - PLAYBACK_H

        def message_shown(shot):
            return editor.fraction(shot, 16 + 36 + 10, strip_top + 10, 500, 36, ERROR, 40) > 0.01

        after = wait_for(self.screen, 'no-output message in the playback strip', message_shown, 10)
        # Still the triangle: the icon's shape, found as the pixels well above the button's fill
        # (hover and focus change the fill, the ring and the icon's brightness, not its shape).
        sx, sy = editor.at(px + 6, py + 6)

        def icon(shot):
            light = shot.pixels[sy:sy + ph - 12, sx:sx + pw - 12].sum(axis=2)
            return light > np.median(light) + 120

        shape_before, shape_after = icon(before), icon(after)
        overlap = np.sum(shape_before & shape_after) / max(1, np.sum(shape_before | shape_after))
        if overlap < 0.7:
            raise StepFailed(f'the Play button changed although nothing plays ({after.path})')
        self.quit_app_from_window()

    def save_button(self, shot):
        """The call-out's "Save IR...": the one accent-filled box below the toolbar, found as a
        block of rows that each hold a long run of the accent (curves and outlines are thin)."""
        sx, sy = self.editor.at(0, TOOLBAR_H + 2)
        area = shot.pixels[sy:sy + 400, sx:sx + EDITOR_W]
        accent = np.all(np.abs(area - driver.hex_colour(ACCENT)) <= 10, axis=2)
        rows = [y for y in range(accent.shape[0]) if longest_run(accent[y]) >= 80]
        if len(rows) < 16:
            return None
        y = rows[len(rows) // 2]
        xs = np.nonzero(accent[y])[0]
        return sx + int(np.median(xs)), sy + y

    def save_through_call_out(self, target):
        shot = wait_for(self.screen, 'export call-out', lambda s: self.save_button(s) is not None, 20)
        save_x, save_y = self.save_button(shot)
        # The export panel is 340 units wide: the length segments span y 50 to 80, the rate
        # segments y 126 to 156, and "Save IR..." is 120 x 34 at (220, 170). From its centre:
        length_at = (save_x - 280 + 340 * 5 // 8, save_y - 187 + 65)   # "4096", the third of four
        rate_at = (save_x - 280 + 340 // 2, save_y - 187 + 141)         # "48 kHz", the second of three
        click(*length_at)
        click(*rate_at)
        # A chosen segment is filled with the highlight colour around its label.
        wait_for(self.screen, 'export choices made',
                 lambda s: all(s.fraction_of(x - 20, y - 10, 40, 20, HIGHLIGHT, 6) > 0.5 for x, y in (length_at, rate_at)),
                 10)
        click(save_x, save_y)
        self.type_into_file_dialog('Export Impulse Response', target, pointer_away=True)
        deadline = time.monotonic() + 60
        while not os.path.exists(target):
            if time.monotonic() > deadline:
                raise StepFailed(f'no file at {target} within 60 s of saving')
            time.sleep(0.25)

    def cleanup(self):
        if self.app is not None:
            self.app.stop(signal.SIGKILL)
        if self.jack is not None:
            self.jack.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)


def main():
    run = Run(sys.argv[1], sys.argv[2])
    try:
        run.main()
    except StepFailed as failure:
        print(f'END-TO-END TEST FAILED at step {run.step}: {failure}', file=sys.stderr)
        print(f'screenshots and logs: {run.out}', file=sys.stderr)
        for name in sorted(os.listdir(run.out)):
            if name.endswith('.log'):
                print(f'--- {name}', file=sys.stderr)
                with open(os.path.join(run.out, name)) as log:
                    print(log.read()[-3000:], file=sys.stderr)
        run.cleanup()
        return 1
    run.cleanup()
    shutil.rmtree(os.path.join(run.out, 'screenshots'), ignore_errors=True)
    print('standalone end-to-end test passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
