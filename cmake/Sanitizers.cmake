# Sanitizers apply to everything in the build, JUCE's modules included, so that
# ThreadSanitizer sees every access and AddressSanitizer every allocation.
if(TONEWRIGHT_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TONEWRIGHT_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TONEWRIGHT_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TONEWRIGHT_SANITIZER must be empty, 'address' or 'thread'")
endif()
