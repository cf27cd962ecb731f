# Finds JUCE 8 and adds it to the build. By default the copy that scripts/setup.sh unpacks into .deps/juce
# (Debian's source package, patched to use the system's codec and image libraries); point
# KALDRO5_JUCE_DIR at your own JUCE 8 checkout to use that instead.

set(KALDRO5_JUCE_DIR "${PROJECT_SOURCE_DIR}/.deps/juce" CACHE PATH "JUCE 8 source tree to build against")

set(_juce_version_header "${KALDRO5_JUCE_DIR}/modules/juce_core/system/juce_StandardHeader.h")
if(NOT EXISTS "${_juce_version_header}")
    message(FATAL_ERROR
        "No JUCE found at KALDRO5_JUCE_DIR='${KALDRO5_JUCE_DIR}'. Run scripts/setup.sh, or pass "
        "-DKALDRO5_JUCE_DIR=/path/to/JUCE (a JUCE 8 source tree).")
endif()

file(STRINGS "${_juce_version_header}" _juce_major REGEX "^#define JUCE_MAJOR_VERSION[ \t]+[0-9]+")
file(STRINGS "${_juce_version_header}" _juce_minor REGEX "^#define JUCE_MINOR_VERSION[ \t]+[0-9]+")
file(STRINGS "${_juce_version_header}" _juce_build REGEX "^#define JUCE_BUILDNUMBER[ \t]+[0-9]+")
string(REGEX REPLACE ".*[ \t]([0-9]+)$" "\\1" _juce_major "${_juce_major}")
string(REGEX REPLACE ".*[ \t]([0-9]+)$" "\\1" _juce_minor "${_juce_minor}")
string(REGEX REPLACE ".*[ \t]([0-9]+)$" "\\1" _juce_build "${_juce_build}")

if(NOT _juce_major STREQUAL "8")
    message(FATAL_ERROR
        "KALDRO5_JUCE_DIR='${KALDRO5_JUCE_DIR}' holds JUCE ${_juce_major}.${_juce_minor}.${_juce_build}; "
        "this project needs JUCE 8.")
endif()
message(STATUS "Using JUCE ${_juce_major}.${_juce_minor}.${_juce_build} from ${KALDRO5_JUCE_DIR}")

add_subdirectory("${KALDRO5_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Debian's JUCE drops the bundled FLAC and Ogg Vorbis sources and expects the system libraries instead;
# an upstream checkout bundles them (on every platform), and then nothing more is linked.
add_library(kaldro5_juce_codecs INTERFACE)
if(NOT EXISTS "${KALDRO5_JUCE_DIR}/modules/juce_audio_formats/codecs/oggvorbis")
    message(STATUS "JUCE without bundled codecs (Debian's source): linking the system's FLAC and Ogg Vorbis")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KALDRO5_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg)
    target_link_libraries(kaldro5_juce_codecs INTERFACE PkgConfig::KALDRO5_CODECS)
endif()

# Links a test or tool executable against the plug-in's shared code, taking over the JUCE include paths
# and configuration that juce_add_plugin keeps private to that target (so JUCE is compiled only once).
function(kaldro5_use_shared_code target)
    target_link_libraries(${target} PRIVATE KALDRO5_Vessmor)
    # JUCE's private copies of the plug-in format SDKs are left out: they only serve JUCE's own wrapper
    # code, and tools that host VST3 modules build on the full SDK instead.
    target_include_directories(${target} PRIVATE
        "$<FILTER:$<TARGET_PROPERTY:KALDRO5_Vessmor,INCLUDE_DIRECTORIES>,EXCLUDE,/format_types/>")
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:KALDRO5_Vessmor,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:KALDRO5_Vessmor,COMPILE_OPTIONS>)
endfunction()
