#pragma once

#include <juce_dsp/juce_dsp.h>

#if JUCE_DSP_USE_SHARED_FFTW && (JUCE_LINUX || JUCE_BSD)
 #include <dlfcn.h>
#endif

/** JUCE opens the shared FFTW library for every juce::dsp::FFT and closes it with the last one.
    FFTW keeps its planner's memory in the library's own globals, so each unload strands that
    memory for good (a leak per processor that comes and goes). Marking the library never to be
    unloaded keeps the planner alive for the rest of the process instead. */
inline void keepFftwLoaded()
{
   #if JUCE_DSP_USE_SHARED_FFTW && (JUCE_LINUX || JUCE_BSD)
    static const bool pinned = []
    {
        if (auto* handle = dlopen ("libfftw3f.so", RTLD_NOW | RTLD_NODELETE))
            dlclose (handle); // the library stays mapped: RTLD_NODELETE outlives the handle

        return true;
    }();

    juce::ignoreUnused (pinned);
   #endif
}
