# Steinberg's validator, built alone from the SDK sources: nothing but the `validator` target is
# compiled (no VSTGUI, no example plug-ins or hosts), which takes about a minute on two cores.
#
# Included from a project, it adds the target `vst3_validator` (an external build in
# <build>/vst3-validator) and sets KALDRO5_VST3_VALIDATOR to the binary it produces.
#
# Run as a script, it builds the same binary without a project around it:
#   cmake -D KALDRO5_VST3SDK_DIR=<sdk> -D KALDRO5_VST3_VALIDATOR_BUILD_DIR=<dir> -P cmake/Vst3Validator.cmake
# and prints the path of the binary on its last line.

include_guard(GLOBAL)

set(_kaldro5_validator_sdk_options
    -DCMAKE_BUILD_TYPE=Release
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF
    -DSMTG_RUN_VST_VALIDATOR=OFF
    -DSMTG_ADD_VST3_UTILITIES=OFF
    -DSMTG_CREATE_PLUGIN_LINK=OFF)

# Where the SDK's build puts executables for a Release configuration.
set(_kaldro5_validator_relative_path "bin/Release/validator")

if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT KALDRO5_VST3SDK_DIR OR NOT KALDRO5_VST3_VALIDATOR_BUILD_DIR)
        message(FATAL_ERROR "Set KALDRO5_VST3SDK_DIR and KALDRO5_VST3_VALIDATOR_BUILD_DIR with -D.")
    endif()
    if(NOT EXISTS "${KALDRO5_VST3SDK_DIR}/public.sdk/samples/vst-hosting/validator/CMakeLists.txt")
        message(FATAL_ERROR "No VST3 SDK with the validator sources at '${KALDRO5_VST3SDK_DIR}'.")
    endif()

    set(_generator)
    find_program(_kaldro5_ninja ninja)
    if(_kaldro5_ninja AND NOT EXISTS "${KALDRO5_VST3_VALIDATOR_BUILD_DIR}/CMakeCache.txt")
        set(_generator -G Ninja)
    endif()
    if(NOT KALDRO5_VST3_VALIDATOR_JOBS)
        set(KALDRO5_VST3_VALIDATOR_JOBS 2)
    endif()

    execute_process(
        COMMAND "${CMAKE_COMMAND}" ${_generator} -S "${KALDRO5_VST3SDK_DIR}"
                -B "${KALDRO5_VST3_VALIDATOR_BUILD_DIR}" ${_kaldro5_validator_sdk_options}
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "Configuring the VST3 SDK failed.")
    endif()

    execute_process(
        COMMAND "${CMAKE_COMMAND}" --build "${KALDRO5_VST3_VALIDATOR_BUILD_DIR}" --config Release
                --target validator --parallel ${KALDRO5_VST3_VALIDATOR_JOBS}
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "Building the validator failed.")
    endif()

    message("${KALDRO5_VST3_VALIDATOR_BUILD_DIR}/${_kaldro5_validator_relative_path}")
    return()
endif()

if(NOT KALDRO5_VST3SDK_DIR)
    include("${CMAKE_CURRENT_LIST_DIR}/Vst3Sdk.cmake")
endif()

set(KALDRO5_VST3_VALIDATOR_JOBS 2 CACHE STRING "Parallel jobs for the validator's own build")

include(ExternalProject)

set(_kaldro5_validator_build_dir "${CMAKE_BINARY_DIR}/vst3-validator")
set(_kaldro5_validator_forwarded
    "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _kaldro5_validator_forwarded
        "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
        "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

ExternalProject_Add(vst3_validator
    SOURCE_DIR "${KALDRO5_VST3SDK_DIR}"
    BINARY_DIR "${_kaldro5_validator_build_dir}"
    CMAKE_ARGS ${_kaldro5_validator_sdk_options} ${_kaldro5_validator_forwarded}
    BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --config Release --target validator
                  --parallel ${KALDRO5_VST3_VALIDATOR_JOBS}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${_kaldro5_validator_build_dir}/${_kaldro5_validator_relative_path}"
    USES_TERMINAL_BUILD TRUE)

set(KALDRO5_VST3_VALIDATOR "${_kaldro5_validator_build_dir}/${_kaldro5_validator_relative_path}")
