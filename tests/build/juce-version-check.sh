#!/usr/bin/env bash
# Configuring against a JUCE that is not version 8 must stop with a message that says so, and a folder
# without JUCE must say where JUCE is expected.
#   juce-version-check.sh PROJECT_ROOT
set -uo pipefail

root="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fake="$scratch/juce7"
mkdir -p "$fake/modules/juce_core/system"
cat > "$fake/modules/juce_core/system/juce_StandardHeader.h" <<'HEADER'
#define JUCE_MAJOR_VERSION      7
#define JUCE_MINOR_VERSION      0
#define JUCE_BUILDNUMBER        12
HEADER

status=0
check()
{
    local name="$1" juce_dir="$2" expected="$3" output
    output=$(cmake -S "$root" -B "$scratch/build-$name" -G Ninja -DKALDRO5_JUCE_DIR="$juce_dir" \
                   -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= 2>&1)
    if [ $? -eq 0 ]; then
        echo "FAIL $name: configuring succeeded"; status=1
    elif ! grep -q "$expected" <<<"$output"; then
        echo "FAIL $name: the message does not say '$expected':"; echo "$output" | tail -n 8; status=1
    else
        echo "ok   $name"
    fi
}

check juce7 "$fake" "holds JUCE 7.0.12"
check missing "$scratch/nowhere" "No JUCE found at KALDRO5_JUCE_DIR"
exit $status
