# Finds the Surge Synth Team's tuning library (header-only, Tunings.h), which reads Scala scales and keyboard
# mappings: Debian's libtuning-library-dev in the system's include path, or else the trixie source package
# that scripts/setup.sh unpacks into .deps/tuning-library.

find_path(KALDRO5_TUNING_LIBRARY_INCLUDE_DIR Tunings.h
    PATHS "${PROJECT_SOURCE_DIR}/.deps/tuning-library/include"
    DOC "Folder holding the tuning library's Tunings.h")

if(NOT KALDRO5_TUNING_LIBRARY_INCLUDE_DIR)
    message(FATAL_ERROR
        "The tuning library (Tunings.h) was not found: run scripts/setup.sh, install libtuning-library-dev, "
        "or pass -DKALDRO5_TUNING_LIBRARY_INCLUDE_DIR=/path/to/tuning-library/include.")
endif()
message(STATUS "Using the tuning library from ${KALDRO5_TUNING_LIBRARY_INCLUDE_DIR}")

add_library(kaldro5_tuning_library INTERFACE)
# A system include: its headers are not ours to hold to our warnings.
target_include_directories(kaldro5_tuning_library SYSTEM INTERFACE "${KALDRO5_TUNING_LIBRARY_INCLUDE_DIR}")
