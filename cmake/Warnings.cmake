# Warnings for our own code only; JUCE's headers are included as system headers.
add_library(tonewright_warnings INTERFACE)
target_link_libraries(tonewright_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(tonewright_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
