# Warning and sanitizer flags live in INTERFACE targets so every target opts in the same way.
# Every layer, program, test and benchmark links korvanta_build_settings; the fuzzers link
# korvanta_warnings alone because they bring their own sanitizers (fuzz/CMakeLists.txt).
# -Wconversion and -Wsign-conversion are not in the set yet: they have not been cleaned over the
# whole tree (the tests included), and a flag that only some targets pass would make the build
# say less than it seems to. New code is written to compile cleanly under both.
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

# The one set of build settings: the warnings (errors in the debug and tsan presets) and the
# preset's sanitizers.
add_library(korvanta_build_settings INTERFACE)
target_link_libraries(korvanta_build_settings INTERFACE korvanta_warnings korvanta_sanitizers)
