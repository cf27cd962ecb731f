#!/usr/bin/env bash
# Checks the decisions of scripts/validate.sh on validator reports made up for each case, so that the
# one tolerated failure ("Scan Programs" on our single unnamed program) cannot widen unnoticed. The
# reports follow the layout the validator prints: "[test]" lines, their Info/ERROR messages, an outcome
# line, and a closing "Result:" line.
set -euo pipefail

validate=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/validate.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Fake.vst3"

list_of_one='Info:  Programlist 000 (id=1886548852):  "Factory Presets" (1 programs).'
list_of_two='Info:  Programlist 000 (id=1886548852):  "Factory Presets" (2 programs).'
unnamed='ERROR: Programlist 000->Program 000: has no name!!!'
named='Info:  Programlist 000->Program 000: "Init"'
nameless_list='ERROR: Programlist 000 (id=1886548852): No name!!!'

# report <Scan Programs messages> <its outcome> <outcome of the test after it> <closing lines>
report()
{
    cat <<EOF
* Loading module...

	$scratch/Fake.vst3

* Running tests...

-------------------------------------------------------------
TestSuite : General Tests
-------------------------------------------------------------

[Scan Buses]
Info:  ===Scan Buses ====================================
[Succeeded]

[Scan Programs]
Info:  ===Scan Programs ====================================
$1
$2

[In: Stereo: 2 Channels, Out: Stereo: 2 Channels]
Info:  ===In: Stereo: 2 Channels, Out: Stereo: 2 Channels ====================================
$3

$4
EOF
}

result()
{
    printf -- '-------------------------------------------------------------\nResult: %d tests passed, %d tests failed\n-------------------------------------------------------------\n' "$1" "$2"
}

failures=0
cases=0

# expect <name> <expected exit status> <report text>
expect()
{
    local name=$1 expected=$2 text=$3 status=0
    printf '%s\n' "$text" > "$scratch/report.txt"
    printf '#!/bin/sh\ncat "%s"\nexit 255\n' "$scratch/report.txt" > "$scratch/validator"
    chmod +x "$scratch/validator"

    local output
    output=$("$validate" "$scratch/Fake.vst3" "$scratch/validator" 2>/dev/null) || status=$?
    cases=$((cases + 1))

    if [ "$status" != "$expected" ]; then
        failures=$((failures + 1))
        echo "validate-verdicts: '$name' exited $status, expected $expected: $output"
    fi
}

expect "all tests pass" 0 \
    "$(report "$list_of_one"$'\n'"$named" '[Succeeded]' '[Succeeded]' "$(result 3 0)")"
expect "only program unnamed" 0 \
    "$(report "$list_of_one"$'\n'"$unnamed" '[XXXXXXX Failed]' '[Succeeded]' "$(result 2 1)")"
expect "unnamed program among two" 1 \
    "$(report "$list_of_two"$'\n'"$unnamed" '[XXXXXXX Failed]' '[Succeeded]' "$(result 2 1)")"
expect "program list without a name" 1 \
    "$(report "$nameless_list" '[XXXXXXX Failed]' '[Succeeded]' "$(result 2 1)")"
expect "Scan Programs failing without a reason" 1 \
    "$(report "$list_of_one" '[XXXXXXX Failed]' '[Succeeded]' "$(result 2 1)")"
expect "another test failing as well" 1 \
    "$(report "$list_of_one"$'\n'"$unnamed" '[XXXXXXX Failed]' '[XXXXXXX Failed]' "$(result 1 2)")"
expect "a test that could not be set up" 1 \
    "$(report "$list_of_one"$'\n'"$named" '[Succeeded]' 'Failed to setup test!' "$(result 2 0)")"
expect "module-level error" 1 \
    "$(report "$list_of_one"$'\n'"$named" '[Succeeded]' '[Succeeded]' \
        "Error: Call to IPluginCompatiblity::getCompatibilityJSON (IBStream*) failed"$'\n'"$(result 3 1)")"
expect "counts out of step with the report" 1 \
    "$(report "$list_of_one"$'\n'"$named" '[Succeeded]' '[Succeeded]' "$(result 4 0)")"
expect "report cut short" 1 \
    "$(report "$list_of_one"$'\n'"$named" '[Succeeded]' '[Succeeded]' '')"
expect "module not loadable" 1 $'* Loading module...\n\nInvalid Module!\ndlopen failed.'

if [ "$failures" -ne 0 ]; then
    echo "validate-verdicts: $failures of $cases cases decided wrongly"
    exit 1
fi
echo "validate-verdicts: all $cases cases decided as expected"
