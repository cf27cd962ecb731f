# Sanitizer and fuzzer builds. Include it before JUCE is added, so that every target of the build (JUCE's
# code, the VST3 SDK's host classes, the module, tests and tools) is compiled with the same flags: the
# tests load the module into their own process, and a module without instrumentation would hide its
# faults from them, while a module instrumented differently from its host cannot be loaded at all.
#
#   -DKALDRO5_SANITIZERS=address,undefined   AddressSanitizer (with LeakSanitizer) and UBSan
#   -DKALDRO5_SANITIZERS=thread              ThreadSanitizer
#   -DKALDRO5_FUZZERS=ON                     also the libFuzzer targets in fuzz/ (with address,undefined)
#
# Both need clang. scripts/sanitize.sh and scripts/fuzz.sh configure such builds and set the runtime
# options (tests/sanitizers/) that make every report fail the run.

include_guard(GLOBAL)

set(KALDRO5_SANITIZERS "" CACHE STRING
    "Sanitizers to build everything with (clang): address,undefined or thread; empty for none")
option(KALDRO5_FUZZERS "Build the libFuzzer targets in fuzz/ (clang, with KALDRO5_SANITIZERS=address,undefined)" OFF)

if(NOT KALDRO5_SANITIZERS AND NOT KALDRO5_FUZZERS)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KALDRO5_SANITIZERS and KALDRO5_FUZZERS need clang: configure with "
                        "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ in a fresh build folder.")
endif()

string(REPLACE "," ";" _kaldro5_sanitizer_list "${KALDRO5_SANITIZERS}")
foreach(_sanitizer IN LISTS _kaldro5_sanitizer_list)
    if(NOT _sanitizer MATCHES "^(address|undefined|thread)$")
        message(FATAL_ERROR "KALDRO5_SANITIZERS: unknown sanitizer '${_sanitizer}' (address, undefined, thread)")
    endif()
endforeach()
if("thread" IN_LIST _kaldro5_sanitizer_list AND "address" IN_LIST _kaldro5_sanitizer_list)
    message(FATAL_ERROR "KALDRO5_SANITIZERS: thread and address cannot share one build")
endif()
if(KALDRO5_FUZZERS AND NOT "address" IN_LIST _kaldro5_sanitizer_list)
    message(FATAL_ERROR "KALDRO5_FUZZERS needs KALDRO5_SANITIZERS=address,undefined: a fuzzer without "
                        "them only finds the faults that happen to crash")
endif()

if(KALDRO5_SANITIZERS)
    # Frame pointers and line tables make the reports' stacks readable. -O1 is what the sanitizers are
    # made for: it halves the compile time of the framework against -O3 and keeps every check. (JUCE adds
    # its own -O3 after this for the Release type only; scripts/sanitize.sh builds RelWithDebInfo.)
    add_compile_options("-fsanitize=${KALDRO5_SANITIZERS}" -O1 -fno-omit-frame-pointer -gline-tables-only)
    add_link_options("-fsanitize=${KALDRO5_SANITIZERS}")
    message(STATUS "Building with -fsanitize=${KALDRO5_SANITIZERS}")
endif()

if(KALDRO5_FUZZERS)
    # Coverage for the fuzzers in every object, including the ones the tests share; only the fuzz
    # targets link libFuzzer's main (-fsanitize=fuzzer, added in fuzz/).
    add_compile_options(-fsanitize=fuzzer-no-link)
    message(STATUS "Building the libFuzzer targets")
endif()

# clang links a sanitizer's runtime into executables only; a shared object takes the runtime's symbols
# from the executable that loads it. JUCE links plug-in modules with --no-undefined, which refuses
# exactly that, so the modules (VST3 and LV2) are allowed undefined symbols again once their targets exist.
function(_kaldro5_sanitized_module_links)
    foreach(_module IN ITEMS KALDRO5_Vessmor_VST3 KALDRO5_Vessmor_LV2)
        if(KALDRO5_SANITIZERS AND TARGET ${_module})
            set_property(TARGET ${_module} APPEND PROPERTY LINK_OPTIONS "-Wl,-z,undefs")
        endif()
    endforeach()
endfunction()
cmake_language(DEFER CALL _kaldro5_sanitized_module_links)

# The framework loads the X libraries itself and unloads them as the standalone application ends; what
# Xlib keeps for the life of a process (its resource database, locale and cursor tables) then has no owner
# left, and LeakSanitizer reports it from a module it can no longer name. Linked into the application,
# they stay loaded to the end, where that memory is still reachable, as in any program using Xlib.
function(_kaldro5_sanitized_standalone_links)
    if(KALDRO5_SANITIZERS AND TARGET KALDRO5_Vessmor_Standalone)
        find_package(X11 REQUIRED)
        target_link_libraries(KALDRO5_Vessmor_Standalone PRIVATE
            X11::X11 X11::Xext X11::Xrandr X11::Xinerama X11::Xcursor X11::Xrender)
    endif()
endfunction()
cmake_language(DEFER CALL _kaldro5_sanitized_standalone_links)
