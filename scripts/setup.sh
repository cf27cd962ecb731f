#!/usr/bin/env bash
# Installs what the project needs from Debian's packages and unpacks JUCE 8 and the VST3 SDK sources
# (trixie source packages, Debian's patches applied) into .deps/. The tuning library (the Surge Synth
# Team's header-only tuning-library, which reads Scala files) is Debian's libtuning-library-dev where the
# machine's apt offers it (trixie and later); elsewhere (bookworm) its trixie source package is unpacked
# into .deps/tuning-library. Safe to run again: a second run only checks what is already there.
#
#   scripts/setup.sh           what building the instrument and its renderer needs
#   scripts/setup.sh --tests   that, plus what the tests need: GoogleTest, Google Benchmark, a virtual
#                              screen with the X test extension's library (the window tests click and
#                              type through it), clang with its sanitizer and fuzzing runtimes, the LLVM
#                              symbolizer, valgrind, clang-format, and lilv (the LV2 host library) with
#                              its lv2info
#
# Run it as yourself: only apt-get runs as root (through sudo unless you are root). Set KALDRO5_SKIP_APT=1
# to skip the package step on a machine that already has everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
# shellcheck source=lib/apt.sh
source "$root/scripts/lib/apt.sh"

with_tests=0
case "${1:-}" in
    "") ;;
    --tests) with_tests=1 ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

packages=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    sox
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core libxtst6
    clang llvm valgrind clang-format
    liblilv-dev lilv-utils
)

updated=0
install_missing()
{
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    if [ "$updated" = 0 ]; then apt_get update -qq; updated=1; fi
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# clang's sanitizer and fuzzing runtimes come in a package named after clang's major version
# (libclang-rt-14-dev on bookworm, libclang-rt-19-dev on trixie): take the one of the clang installed.
clang_runtime_package()
{
    local major
    major=$(clang -dumpversion | cut -d. -f1)
    echo "libclang-rt-$major-dev"
}

# libtuning-library-dev exists from trixie on; a machine whose apt does not offer it (bookworm) builds
# against the trixie source package that fetch_sources unpacks instead.
tuning_package=libtuning-library-dev
tuning_package_offered()
{
    apt-cache show "$tuning_package" 2>/dev/null | grep -q '^Package:'
}

install_packages()
{
    install_missing "${packages[@]}"
    if ! tuning_package_offered && [ "$updated" = 0 ]; then apt_get update -qq; updated=1; fi
    if tuning_package_offered; then install_missing "$tuning_package"; fi
    if [ "$with_tests" = 1 ]; then
        install_missing "${test_packages[@]}"
        install_missing "$(clang_runtime_package)"
    fi
}

# A private apt configuration that knows only the trixie sources, so the machine's own lists stay
# untouched. It needs no root: its lists and downloads live in .deps/apt.
apt_private()
{
    local dir="$deps/apt"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    if [ ! -f "$dir/sources.list" ]; then
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) trixie main" \
            > "$dir/sources.list"
    fi
    apt-get -q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User="$(id -un)" "$@"
}

# The tuning library's header where the system package puts it, or else the unpacked source's.
tuning_library_needed()
{
    ! dpkg-query -W -f='${Status}' "$tuning_package" 2>/dev/null | grep -q "install ok installed" &&
        [ ! -f "$deps/tuning-library/.unpacked" ]
}

fetch_sources()
{
    local downloads="$deps/downloads"
    mkdir -p "$downloads"
    if [ -f "$deps/juce/.unpacked" ] && [ -f "$deps/vst3sdk/.unpacked" ] && ! tuning_library_needed; then
        return 0
    fi
    apt_private update -qq
    (
        cd "$downloads"
        [ -f "$deps/juce/.unpacked" ] || apt_private source --download-only juce/trixie
        # The vst3sdk source package's .dsc and debian tarball may be missing from the mirror; the
        # orig tarballs are all the validator needs, so a partial download is accepted and checked below.
        [ -f "$deps/vst3sdk/.unpacked" ] || apt_private source --download-only vst3sdk/trixie || true
        if tuning_library_needed; then apt_private source --download-only tuning-library/trixie; fi
    )

    if tuning_library_needed; then
        rm -rf "$deps/tuning-library"
        dpkg-source --no-check -x "$(ls "$downloads"/tuning-library_*.dsc | head -n 1)" "$deps/tuning-library"
        [ -f "$deps/tuning-library/include/Tunings.h" ] ||
            { echo "setup: the tuning library's source holds no include/Tunings.h" >&2; exit 1; }
        touch "$deps/tuning-library/.unpacked"
    fi

    if [ ! -f "$deps/juce/.unpacked" ]; then
        rm -rf "$deps/juce"
        dpkg-source --no-check -x "$(ls "$downloads"/juce_*.dsc | head -n 1)" "$deps/juce"
        touch "$deps/juce/.unpacked"
    fi

    if [ ! -f "$deps/vst3sdk/.unpacked" ]; then
        local top
        top=$(ls "$downloads"/vst3sdk_*.orig.tar.gz 2>/dev/null | head -n 1)
        [ -n "$top" ] || { echo "setup: the vst3sdk sources could not be downloaded" >&2; exit 1; }
        rm -rf "$deps/vst3sdk"
        mkdir -p "$deps/vst3sdk"
        tar -xzf "$top" -C "$deps/vst3sdk" --strip-components=1
        local part
        for part in base cmake pluginterfaces public-sdk; do
            local tarball dest
            tarball=$(ls "$downloads"/vst3sdk_*.orig-"$part".tar.gz 2>/dev/null | head -n 1)
            [ -n "$tarball" ] || { echo "setup: vst3sdk component $part is missing" >&2; exit 1; }
            dest="$deps/vst3sdk/$part"
            [ "$part" = public-sdk ] && dest="$deps/vst3sdk/public.sdk"
            rm -rf "$dest"
            mkdir -p "$dest"
            tar -xzf "$tarball" -C "$dest" --strip-components=1
        done
        touch "$deps/vst3sdk/.unpacked"
    fi
}

if [ "${KALDRO5_SKIP_APT:-0}" != 1 ]; then install_packages; fi
fetch_sources
echo "setup: JUCE in $deps/juce, VST3 SDK in $deps/vst3sdk"
if [ -f "$deps/tuning-library/.unpacked" ]; then
    echo "setup: the tuning library in $deps/tuning-library"
else
    echo "setup: the tuning library from $tuning_package"
fi
