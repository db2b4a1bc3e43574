#include "processor/JackProbeQuiet.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace
{
using Handler = void (*) (const char*);

/** libjack's handler variables and their setters, from the library JUCE's JACK back end opens. */
struct JackHandlers
{
    Handler* error = nullptr;
    Handler* info = nullptr;
    void (*setError) (Handler) = nullptr;
    void (*setInfo) (Handler) = nullptr;

    bool usable() const { return error != nullptr && info != nullptr && setError != nullptr && setInfo != nullptr; }
};

const JackHandlers& jackHandlers()
{
    static const JackHandlers handlers = []
    {
        JackHandlers found;
        // The names JUCE opens, in its order; the library stays loaded, as JUCE leaves it.
        void* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return found;

        found.error = reinterpret_cast<Handler*> (dlsym (library, "jack_error_callback"));
        found.info = reinterpret_cast<Handler*> (dlsym (library, "jack_info_callback"));
        found.setError = reinterpret_cast<void (*) (Handler)> (dlsym (library, "jack_set_error_function"));
        found.setInfo = reinterpret_cast<void (*) (Handler)> (dlsym (library, "jack_set_info_function"));
        return found;
    }();

    return handlers;
}

// libjack may report from its own threads: what the quiet handlers pass on is read atomically.
std::atomic<Handler> previousError { nullptr };
std::atomic<Handler> previousInfo { nullptr };

std::mutex depthLock;
int depth = 0;

void quietError (const char* message)
{
    if (! JackProbeQuiet::saysNoServerAnswered (message))
        if (auto handler = previousError.load())
            handler (message);
}

void quietInfo (const char* message)
{
    if (! JackProbeQuiet::saysNoServerAnswered (message))
        if (auto handler = previousInfo.load())
            handler (message);
}
} // namespace

JackProbeQuiet::JackProbeQuiet()
{
    const auto& jack = jackHandlers();
    const std::lock_guard<std::mutex> lock (depthLock);

    if (! jack.usable() || depth++ > 0)
        return;

    // Never our own handlers as the ones to pass on to: they would call themselves for ever.
    if (*jack.error != quietError)
        previousError = *jack.error;
    if (*jack.info != quietInfo)
        previousInfo = *jack.info;
    jack.setError (quietError);
    jack.setInfo (quietInfo);
}

JackProbeQuiet::~JackProbeQuiet()
{
    const auto& jack = jackHandlers();
    const std::lock_guard<std::mutex> lock (depthLock);

    if (! jack.usable() || --depth > 0)
        return;

    if (*jack.error == quietError)
        jack.setError (previousError);
    if (*jack.info == quietInfo)
        jack.setInfo (previousInfo);
}

bool JackProbeQuiet::saysNoServerAnswered (const char* message)
{
    if (message == nullptr)
        return false;

    // libjack's own words (JACK 2): the socket that is missing or that nobody listens at, the
    // failed open, and the clean-up of the shared memory the open never set up.
    const std::string line (message);
    const std::string socket = "Cannot connect to server socket err = ";
    return line == "jack server is not running or cannot be started"
        || line == "Cannot connect to server request channel"
        || line == socket + std::strerror (ENOENT)
        || line == socket + std::strerror (ECONNREFUSED)
        || line == "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done for -1, skipping unlock"
        || line == "JackShmReadWritePtr1::~JackShmReadWritePtr1 - Init not done for -1, skipping unlock";
}
