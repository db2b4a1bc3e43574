#pragma once

// What the fuzz targets share: a finding is reported on stderr and ends the run through abort(),
// which libFuzzer turns into a crash report with the input saved beside it.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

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
