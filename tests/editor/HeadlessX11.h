#pragma once

#include <dlfcn.h>

namespace editortest
{
/** On a bare X server (Xvfb, no window manager) atoms such as WM_PROTOCOLS do not exist yet and
    JUCE's first window fails a property request; Xlib's default handler would end the program.
    JUCE applications install a handler that ignores such errors; a test program is no JUCE
    application, so it installs the same kind of handler before opening windows. */
inline void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    static const bool installed = []
    {
        // The same library instance that JUCE loads, so the handler applies to its display.
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                set ([] (void*, void*) { return 0; });
                return true;
            }
        return false;
    }();

    (void) installed;
}
} // namespace editortest
