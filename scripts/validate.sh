#!/usr/bin/env bash
# Runs Steinberg's validator on a built module and decides whether it passes.
#
#   scripts/validate.sh <module.vst3> [validator]
#
# Every validator test must pass, with one exception: "Scan Programs" fails for any plug-in whose program
# has an empty name, and ours has exactly one program that is deliberately left unnamed. That failure is
# accepted only when the validator's own text shows that this is the reason; any other failure of it, or
# of any other test, fails the run.
#
# The validator is taken from the second argument, else from $KALDRO5_VST3_VALIDATOR, else built from
# the SDK sources (see cmake/Vst3Validator.cmake) into $KALDRO5_VST3_VALIDATOR_BUILD_DIR (default
# build-vst3-validator/ in the repository). The validator's full output is kept in $KALDRO5_VALIDATOR_LOG
# if set, else in a temporary file that is named on failure.
#
# Exit status: 0 accepted, 1 rejected, 2 could not run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage()
{
    echo "usage: $0 <module.vst3> [validator]" >&2
    exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage

# The validator builds the library's path from the bundle's name, so the bundle path must be plain:
# absolute, without "..", without a trailing separator.
module=$(realpath -e -- "$1" 2>/dev/null) || { echo "validate: no such module: $1" >&2; exit 2; }

validator=${2:-${KALDRO5_VST3_VALIDATOR:-}}
if [ -z "$validator" ]; then
    build_dir=${KALDRO5_VST3_VALIDATOR_BUILD_DIR:-$root/build-vst3-validator}
    validator="$build_dir/bin/Release/validator"
    if [ ! -x "$validator" ]; then
        echo "validate: building the validator in $build_dir" >&2
        cmake -D "KALDRO5_VST3SDK_DIR=${KALDRO5_VST3SDK_DIR:-$root/.deps/vst3sdk}" \
              -D "KALDRO5_VST3_VALIDATOR_BUILD_DIR=$build_dir" \
              -P "$root/cmake/Vst3Validator.cmake" >&2 || exit 2
    fi
fi
[ -x "$validator" ] || { echo "validate: validator not executable: $validator" >&2; exit 2; }

log=${KALDRO5_VALIDATOR_LOG:-$(mktemp "${TMPDIR:-/tmp}/vst3-validator.XXXXXX")}

# The validator exits non-zero whenever a test fails, including the one we accept, so its verdict is
# read from its report rather than its status.
"$validator" "$module" >"$log" 2>&1 || true

# Reads the report: every test is a "[name]" line, then its messages, then "[Succeeded]",
# "[XXXXXXX Failed]" or "Failed to setup test!"; the module ends with "Result: N tests passed, M tests
# failed". Lines starting "Error:" outside a test are module-level failures the validator counts too.
verdict=$(awk '
    function finish(outcome)
    {
        if (current == "")
            return
        if (outcome == "passed")
            ++passed
        else if (outcome == "setup")
            # The validator counts these neither as passed nor as failed.
            others = others (others == "" ? "" : "; ") current " (could not be set up)"
        else
        {
            ++failed
            if (current == "Scan Programs")
            {
                scanFailed = 1
                scanErrors = errors
                scanListInfo = listInfo
                scanOtherLists = otherLists
            }
            else
                others = others (others == "" ? "" : "; ") current
        }
        current = ""
    }

    /^\[Succeeded\]$/         { finish("passed"); next }
    /^\[XXXXXXX Failed\]$/    { finish("failed"); next }
    /^Failed to setup test!$/ { finish("setup"); next }
    /^Failed to teardown test!$/ {
        others = others (others == "" ? "" : "; ") "teardown failed"
        next
    }
    /^\[.*\]$/ {
        current = substr($0, 2, length($0) - 2)
        errors = ""; listInfo = ""; otherLists = 0
        next
    }
    /^Result: [0-9]+ tests passed, [0-9]+ tests failed$/ {
        ++results; reportedPassed += $2; reportedFailed += $5
        next
    }
    /^Invalid Module!$/ { invalid = 1; next }
    current != "" && /^ERROR: / { errors = errors (errors == "" ? "" : "\n") $0; next }
    current == "Scan Programs" && /^Info: +Programlist 000 \(id=[0-9]+\): +".*" \([0-9]+ programs\)\.$/ {
        listInfo = $0; next
    }
    current == "Scan Programs" && /Programlist 0*[1-9][0-9]* / { otherLists = 1; next }
    current == "" && /^Error: / { moduleErrors = moduleErrors (moduleErrors == "" ? "" : "; ") $0; next }

    END {
        # The one acceptable failure: a single list holding a single program, and nothing reported but
        # that program having no name.
        scanAccepted = 0
        if (scanFailed)
        {
            onlyUnnamed = scanErrors == "ERROR: Programlist 000->Program 000: has no name!!!"
            singleProgram = scanListInfo ~ /\(1 programs\)\.$/ && ! scanOtherLists
            scanAccepted = onlyUnnamed && singleProgram
            if (scanAccepted)
                scanReason = "only because its single program has an empty name (accepted)"
            else if (onlyUnnamed)
                scanReason = "an unnamed program, but not in a single list of one program"
            else
                scanReason = scanErrors != "" ? scanErrors : "no error given"
            gsub(/\n/, " / ", scanReason)
        }

        # The counts read here must agree with those the validator prints, or this reading of its
        # report has gone out of step with its format.
        countsAgree = reportedPassed == passed && reportedFailed == failed

        accepted = ! invalid && results == 1 && others == "" && moduleErrors == "" \
                   && (! scanFailed || scanAccepted) && countsAgree

        if (invalid)
            summary = "the validator could not load the module"
        else if (results != 1)
            summary = "the validator did not finish its report"
        else
            summary = sprintf("%d of %d tests passed", reportedPassed, reportedPassed + reportedFailed)

        if (scanFailed)         summary = summary "; Scan Programs failed: " scanReason
        if (others != "")       summary = summary "; failing: " others
        if (moduleErrors != "") summary = summary "; " moduleErrors
        if (! invalid && results == 1 && moduleErrors == "" && ! countsAgree)
            summary = summary sprintf("; the report counts %d passed and %d failed, but %d and %d were read",
                                      reportedPassed, reportedFailed, passed, failed)

        print (accepted ? "PASS: " : "FAIL: ") summary
    }
' "$log")

echo "validate: $verdict"

if [ "${verdict%%:*}" != PASS ]; then
    echo "validate: full validator output in $log" >&2
    exit 1
fi

[ -n "${KALDRO5_VALIDATOR_LOG:-}" ] || rm -f "$log"
exit 0
