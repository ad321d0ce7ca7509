# Warning and sanitizer flags live in INTERFACE targets so every target opts in the same way.
# Every layer, program, test and benchmark links korvanta_build_settings; the fuzzers link
# korvanta_warnings alone because they bring their own sanitizers (fuzz/CMakeLists.txt).
# -Wconversion and -Wsign-conversion hold for the whole tree, tests and benchmarks included: a
# narrowing or a change of sign is written as a cast, checked where the value could be out of
# range (Qt's int-based sizes at the boundary).
add_library(korvanta_warnings INTERFACE)
target_compile_options(korvanta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference -Wconversion -Wsign-conversion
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

# The one set of build settings: the warnings (errors in the debug and tsan presets) and the
# preset's sanitizers.
add_library(korvanta_build_settings INTERFACE)
target_link_libraries(korvanta_build_settings INTERFACE korvanta_warnings korvanta_sanitizers)
