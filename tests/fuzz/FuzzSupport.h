#pragma once

// What the fuzz targets share: a finding is reported on stderr and ends the run through abort(),
// which libFuzzer turns into a crash report with the input saved beside it.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport
{
[[noreturn]] inline void fail (const char* format, ...)
{
    std::va_list arguments;
    va_start (arguments, format);
    std::fputs ("\n==finding: ", stderr);
    std::vfprintf (stderr, format, arguments);
    std::fputs ("\n", stderr);
    va_end (arguments);
    std::abort();
}
} // namespace fuzzsupport
