# Warning and sanitizer flags live in INTERFACE targets so every target opts in the same way.
add_library(korvanta_warnings INTERFACE)
target_compile_options(korvanta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(KORVANTA_WARNINGS_AS_ERRORS)
    target_compile_options(korvanta_warnings INTERFACE -Werror)
endif()

add_library(korvanta_sanitizers INTERFACE)
if(KORVANTA_SANITIZE)
    target_compile_options(korvanta_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(korvanta_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(KORVANTA_SANITIZE_THREAD)
    target_compile_options(korvanta_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(korvanta_sanitizers INTERFACE -fsanitize=thread)
endif()
