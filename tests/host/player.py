#!/usr/bin/python3
"""A JACK client for the host walk: plays a pickup and a mic recording in a loop into the host,
and listens to the host's metronome to tell whether its transport rolls.

    player.py <pickup.wav> <mic.wav> <status file>

Ports: tonewright-player:pickup and :mic (out), :click (in). The status file holds the number of
blocks in which the click input carried sound; it grows while the host's transport rolls with
its metronome on, and stands still when it is stopped (the host makes no click then).
"""
import os
import signal
import sys
import threading

import jack
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))
import signals  # noqa: E402

# Far above the silence of a stopped metronome, far below its clicks.
CLICK_LEVEL = 1e-3


def main():
    pickup, mic = signals.decode(sys.argv[1]).astype(np.float32), signals.decode(sys.argv[2]).astype(np.float32)
    status = sys.argv[3]
    length = min(len(pickup), len(mic))
    position = [0]
    loud_blocks = [0]

    client = jack.Client('tonewright-player', no_start_server=True)
    outs = [client.outports.register('pickup'), client.outports.register('mic')]
    click = client.inports.register('click')

    @client.set_process_callback
    def process(frames):
        index = (np.arange(frames) + position[0]) % length
        outs[0].get_array()[:] = pickup[index]
        outs[1].get_array()[:] = mic[index]
        position[0] = (position[0] + frames) % length
        if np.max(np.abs(click.get_array())) > CLICK_LEVEL:
            loud_blocks[0] += 1

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    with client:
        print('playing', flush=True)
        while not done.wait(0.1):
            temporary = status + '.new'
            with open(temporary, 'w') as out:
                out.write(f'{loud_blocks[0]}\n')
            os.replace(temporary, status)


if __name__ == '__main__':
    main()
