#pragma once

/** JUCE's device list asks whether a JACK server runs by opening a client of its own, twice as
    the standalone application starts, and libjack answers "no" on the terminal in five lines,
    "jack server is not running or cannot be started" among them. Without JACK that answer is
    expected, not an error.

    While an instance lives, libjack's lines that say only that no server answered are dropped;
    every other line goes to the handler libjack had before, and once the last instance has gone
    that handler is back, unless somebody set another one meanwhile (JUCE does, for a device it
    opens). A libjack that keeps its handlers elsewhere than JACK 2's is left as it is. */
class JackProbeQuiet
{
public:
    JackProbeQuiet();
    ~JackProbeQuiet();

    JackProbeQuiet (const JackProbeQuiet&) = delete;
    JackProbeQuiet& operator= (const JackProbeQuiet&) = delete;

    /** True for one of the lines libjack prints when no server answers a client. */
    static bool saysNoServerAnswered (const char* message);
};
