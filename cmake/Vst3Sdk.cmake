# The VST3 SDK sources our host-side code builds on (the hosting library, its tests and the validator
# build). Only Steinberg's own sources are used, never JUCE's copy of them, so nothing here can end up in
# the plug-in module. The SDK is not our code: its warnings are silenced, and its headers are seen as
# system headers so they stay quiet in our -Wall -Wextra builds too.

include_guard(GLOBAL)

set(KALDRO5_VST3SDK_DIR "${PROJECT_SOURCE_DIR}/.deps/vst3sdk" CACHE PATH
    "Steinberg VST3 SDK source tree (base, pluginterfaces, public.sdk, cmake)")

if(NOT EXISTS "${KALDRO5_VST3SDK_DIR}/pluginterfaces/base/funknown.h"
   OR NOT EXISTS "${KALDRO5_VST3SDK_DIR}/public.sdk/source/vst/hosting/module.h")
    message(FATAL_ERROR
        "No VST3 SDK found at KALDRO5_VST3SDK_DIR='${KALDRO5_VST3SDK_DIR}'. Run scripts/setup.sh, or pass "
        "-DKALDRO5_VST3SDK_DIR=/path/to/vst3sdk.")
endif()

# Sources of the SDK, listed relative to its root, for targets that compile a part of it themselves.
function(kaldro5_vst3sdk_sources out_var)
    set(_sources)
    foreach(_relative IN LISTS ARGN)
        list(APPEND _sources "${KALDRO5_VST3SDK_DIR}/${_relative}")
    endforeach()
    set_source_files_properties(${_sources} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        PROPERTIES COMPILE_OPTIONS "-w")
    set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

if(NOT TARGET kaldro5_vst3sdk)
    kaldro5_vst3sdk_sources(_kaldro5_vst3sdk_sources
        pluginterfaces/base/conststringtable.cpp
        pluginterfaces/base/coreiids.cpp
        pluginterfaces/base/funknown.cpp
        pluginterfaces/base/ustring.cpp
        base/source/baseiids.cpp
        base/source/fdebug.cpp
        base/source/fobject.cpp
        base/source/fstring.cpp
        base/source/updatehandler.cpp
        base/thread/source/flock.cpp
        public.sdk/source/common/commoniids.cpp
        public.sdk/source/common/memorystream.cpp
        public.sdk/source/common/threadchecker_linux.cpp
        public.sdk/source/vst/utility/stringconvert.cpp
        public.sdk/source/vst/vstinitiids.cpp)

    add_library(kaldro5_vst3sdk STATIC ${_kaldro5_vst3sdk_sources})
    target_include_directories(kaldro5_vst3sdk SYSTEM PUBLIC "${KALDRO5_VST3SDK_DIR}")
    # The SDK insists on being told which of its two flavours to build; its debug flavour only adds
    # diagnostics for its own development, so every configuration gets the release one.
    target_compile_definitions(kaldro5_vst3sdk PUBLIC RELEASE=1)
    target_compile_features(kaldro5_vst3sdk PUBLIC cxx_std_17)
    set_target_properties(kaldro5_vst3sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
    find_package(Threads REQUIRED)
    target_link_libraries(kaldro5_vst3sdk PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()
