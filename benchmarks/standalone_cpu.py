#!/usr/bin/python3
"""What the standalone application costs while it sits in each state, as process CPU time.

    standalone_cpu.py <Tonewright binary> <output folder> [seconds] [EmptyWindowApp binary]

For each interface scale (100 % and 150 %) the application is started afresh on a JACK server
with the dummy driver, driven through its window with xdotool as the end-to-end test does, and
brought to the agreement page, the recordings page, the ready step stopped and the ready step
playing. In each state the process's user plus system time is read from /proc/<pid>/stat over
the given wall-clock span (20 s by default), after a short settling time. The table printed at
the end, also written to cpu.md in the output folder, gives per cent of one core.

Below the states, as the floor under them, the same is measured for benchmarks/EmptyWindowApp
(found beside the standalone's build when not given): one JUCE window of the standalone's size
with nothing in it, on its own and with the JACK device running, on the same server and display.

This is a benchmark: it fails only when it cannot reach a state, never on a figure.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'e2e'))

import driver  # noqa: E402
import signals  # noqa: E402
import standalone_e2e as e2e  # noqa: E402
from driver import StepFailed, wait_for  # noqa: E402

SETTLE_SECONDS = 3.0
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')
STATES = ('agreement', 'recordings', 'ready, stopped', 'ready, playing')
EMPTY_WINDOW = 'JUCE empty window'
REFERENCES = (("JUCE's empty window", []), ("JUCE's empty window with the JACK device running", ['--jack']))


def cpu_seconds(pid):
    """User plus system time of a process so far, from /proc/<pid>/stat."""
    with open(f'/proc/{pid}/stat') as stat:
        # The command name (field 2) is in parentheses and may hold spaces; utime and stime are
        # fields 14 and 15, the 12th and 13th after it.
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_seconds(pid):
    """CPU time so far of each of the process's threads, by thread name and id."""
    times = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/comm') as comm:
                name = comm.read().strip()
            times[(name, tid)] = cpu_seconds(f'{pid}/task/{tid}')
        except OSError:
            pass  # the thread ended meanwhile
    return times


def measure(pid, seconds, label):
    time.sleep(SETTLE_SECONDS)
    cpu0, threads0, wall0 = cpu_seconds(pid), thread_seconds(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, threads1, wall1 = cpu_seconds(pid), thread_seconds(pid), time.monotonic()
    span = wall1 - wall0
    percent = 100.0 * (cpu1 - cpu0) / span
    print(f'{label}: {percent:.1f} % of one core', flush=True)
    # Where it goes: each thread that ran, so that a figure can be traced to its cause.
    for key in sorted(threads1, key=lambda k: threads0.get(k, 0.0) - threads1[k]):
        used = 100.0 * (threads1[key] - threads0.get(key, 0.0)) / span
        if used >= 0.05:
            print(f'    {key[0]} ({key[1]}): {used:.2f} %', flush=True)
    return percent


class ScaledEditor(e2e.Editor):
    """The end-to-end test's positions in content units, on a window drawn at another scale."""

    def __init__(self, window, screen, scale):
        self.scale = scale
        super().__init__(window, screen)

    def locate(self):
        self.window.update()
        width, height = round(e2e.EDITOR_W * self.scale), round(e2e.EDITOR_H * self.scale)
        border = (self.window.width - width) // 2
        self.x0 = self.window.x + border
        self.y0 = self.window.y + self.window.height - border - height

    def at(self, x, y):
        return self.x0 + round(x * self.scale), self.y0 + round(y * self.scale)

    def fraction(self, shot, x, y, w, h, colour, tolerance=6):
        sx, sy = self.at(x, y)
        return shot.fraction_of(sx, sy, max(1, round(w * self.scale)), max(1, round(h * self.scale)), colour, tolerance)


class CpuRun(e2e.Run):
    def __init__(self, app, out, scale):
        super().__init__(app, out)
        self.scale = scale

    def write_interface_scale(self):
        folder = os.path.join(self.config, 'Tonewright')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'settings.xml'), 'w') as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                      f'  <VALUE name="interfaceScale" val="{self.scale}"/>\n</PROPERTIES>\n')

    def start_app(self, name):
        self.app = driver.Process([self.app_path], os.path.join(self.out, f'app-{name}.log'), env=self.env)
        self.editor = ScaledEditor(driver.Window('Tonewright'), self.screen, self.scale)
        return self.editor

    def click_until(self, editor, point, what, test, tries=3):
        """A click that a busy machine may lose is given again until its effect shows."""
        for attempt in range(tries):
            editor.click(*point)
            try:
                return wait_for(self.screen, what, test, 20)
            except StepFailed:
                if attempt == tries - 1:
                    raise

    def measure_states(self, seconds):
        for program in ('jackd', 'jack_lsp', 'xdotool', 'import', 'convert'):
            driver.which(program)

        pair = os.path.join(self.scratch, 'pair')
        os.makedirs(pair)
        # Longer than the settling time and the span together, so that playback never ends.
        signals.make_pair(pair, seconds=max(30.0, seconds + SETTLE_SECONDS + 15.0))

        figures = {}
        self.step = 'JACK server with the dummy driver'
        self.start_jack()
        self.write_device_setup()
        if self.scale != 1.0:
            self.write_interface_scale()

        self.step = 'agreement page'
        editor = self.start_app(f'{self.scale}')
        wait_for(self.screen, 'agreement page', self.agreement_showing, 60)
        figures['agreement'] = measure(self.app.pid, seconds, f'{self.scale * 100:.0f} %, agreement')

        self.step = 'recordings page'
        agree, _, _ = e2e.agreement_buttons()
        self.click_until(editor, e2e.centre(agree), 'recordings page', self.recordings_page)
        # The pointer rests outside the window, as a user's would while reading.
        driver.run('xdotool', 'mousemove', '0', '0')
        figures['recordings'] = measure(self.app.pid, seconds, f'{self.scale * 100:.0f} %, recordings')

        self.step = 'ready, stopped'
        self.load_pair(f'{pair}/pickup.wav', f'{pair}/mic.wav', 'pair')
        wait_for(self.screen, 'EQ view', self.eq_view, 180)
        driver.run('xdotool', 'mousemove', '0', '0')
        figures['ready, stopped'] = measure(self.app.pid, seconds, f'{self.scale * 100:.0f} %, ready, stopped')

        self.step = 'ready, playing'
        editor.click(*e2e.centre(e2e.play_button()))
        driver.run('xdotool', 'mousemove', '0', '0')
        figures['ready, playing'] = measure(self.app.pid, seconds, f'{self.scale * 100:.0f} %, ready, playing')
        editor.click(*e2e.centre(e2e.play_button()))

        # Quitting is the end-to-end test's business; here the process is only stopped.
        self.app.stop()
        self.app = None
        return figures


class EmptyWindowRun(e2e.Run):
    """The empty JUCE window, alone and with the JACK device, on the standalone's JACK setup."""

    def measure_references(self, seconds):
        for program in ('jackd', 'jack_lsp', 'xdotool'):
            driver.which(program)

        figures = {}
        self.step = 'JACK server with the dummy driver'
        self.start_jack()

        for label, args in REFERENCES:
            self.step = label
            log = os.path.join(self.out, f'empty-window{"-".join([""] + [a.strip("-") for a in args])}.log')
            self.app = driver.Process([self.app_path] + args, log, env=self.env)
            driver.Window(EMPTY_WINDOW)
            if args:
                self.wait_for_device(log)
            driver.run('xdotool', 'mousemove', '0', '0')
            figures[label] = measure(self.app.pid, seconds, label)
            self.app.stop()
            self.app = None
        return figures

    def wait_for_device(self, log, timeout=30.0):
        """The program says so once its device runs, and quits when it has none."""
        deadline = time.monotonic() + timeout
        while True:
            with open(log) as text:
                said = text.read()
            if 'running' in said:
                return
            if not self.app.alive() or time.monotonic() > deadline:
                raise StepFailed(f'the JACK device did not start: {said.strip()}')
            time.sleep(0.2)


def find_empty_window_app(app):
    """benchmarks/EmptyWindowApp of the build that holds <build>/Tonewright_artefacts/<config>/Standalone/."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(app)))))
    path = os.path.join(build, 'benchmarks', 'EmptyWindowApp')
    return path if os.access(path, os.X_OK) else None


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2

    app, out = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    empty_window = sys.argv[4] if len(sys.argv) > 4 else find_empty_window_app(app)
    def measured(run, measure, where):
        """What the run measured, or None when it could not reach a state."""
        try:
            return measure(seconds)
        except StepFailed as failure:
            print(f'STANDALONE CPU BENCHMARK FAILED at {where}step {run.step}: {failure}', file=sys.stderr)
            print(f'screenshots and logs: {run.out}', file=sys.stderr)
            return None
        finally:
            run.cleanup()

    results = {}
    for scale in (1.0, 1.5):
        run = CpuRun(app, os.path.join(out, f'scale-{scale}'), scale)
        results[scale] = measured(run, run.measure_states, f'{scale * 100:.0f} %, ')
        if results[scale] is None:
            return 1

    references = {}
    if empty_window is None:
        print('no EmptyWindowApp beside the standalone application: the empty window is not measured', file=sys.stderr)
    else:
        run = EmptyWindowRun(empty_window, os.path.join(out, 'empty-window'))
        references = measured(run, run.measure_references, '')
        if references is None:
            return 1

    lines = [f'Process CPU of the standalone application, per cent of one core, over {seconds:.0f} s:', '',
             '| state | 100 % | 150 % |', '|---|---|---|']
    for state in STATES:
        lines.append(f'| {state} | {results[1.0][state]:.1f} | {results[1.5][state]:.1f} |')
    # The floor: a JUCE window of the same size that draws nothing has no interface scale.
    for label, _ in REFERENCES:
        if label in references:
            lines.append(f'| {label} | {references[label]:.1f} | – |')
    table = '\n'.join(lines)
    print(table)
    with open(os.path.join(out, 'cpu.md'), 'w') as summary:
        summary.write(table + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
