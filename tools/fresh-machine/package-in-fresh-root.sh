#!/usr/bin/env bash
# Proves the Debian packages on brand-new roots: builds them in one fresh root (only Debian's packages and
# the JUCE and VST3 SDK sources scripts/setup.sh unpacks), checks them with lintian, then installs them
# with apt into a second fresh root and checks what a user gets:
#   - lv2info lists the LV2 plug-in;
#   - the installed VST3 plays the demo phrase through kaldro5-render, audibly, and a single A4 and B4
#     through it at their pitch;
#   - the desktop entry validates, and each program has its manual page;
#   - apt remove --purge leaves nothing of ours behind.
# Each step's output goes to a log; the times are printed at the end.
#
#   sudo tools/fresh-machine/package-in-fresh-root.sh [FOLDER] [SUITE]
#
# FOLDER (default /var/tmp/kaldro5-package) is made anew; SUITE is bookworm (default) or trixie. Needs
# root (debootstrap and chroot) and about 6 GB of disk; takes about 40 minutes on two cores. The
# committed state of this clone (HEAD) is what gets packaged; the packages are left in FOLDER/debs.
# With KALDRO5_PACKAGES=DIR the packages already built in DIR are installed and checked instead of
# building them (the install-side proof alone, a few minutes).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/apt.sh
source "$project/scripts/lib/apt.sh"
# shellcheck source=fresh-root.sh
source "$here/fresh-root.sh"

target=${1:-/var/tmp/kaldro5-package}
suite=${2:-bookworm}
[ "$(id -u)" = 0 ] || { echo "package-in-fresh-root: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

build_root="$target/build-root"
install_root="$target/install-root"
logs="$target/logs"
debs="$target/debs"
rm -rf "$logs" "$debs"
mkdir -p "$logs" "$debs"

status=0
if [ -n "${KALDRO5_PACKAGES:-}" ]; then
    cp "$KALDRO5_PACKAGES"/kaldro5-vessmor_*.deb "$KALDRO5_PACKAGES"/kaldro5-vessmor-bank_*.deb "$debs/"
    summary+=("build-packages: skipped, the packages in $KALDRO5_PACKAGES")
else
    make_fresh_root "$build_root" "$suite" "$logs/build-root.log"
    bundle_project "$build_root"

    # As a packager builds: JUCE's and the VST3 SDK's sources unpacked by scripts/setup.sh (with only what
    # fetching them takes, so that debian/control alone brings in what building takes), the
    # build-dependencies from debian/control, then dpkg-buildpackage.
    run_step build-packages in_fresh_root "$build_root" env HOME=/root bash -c '
        set -e
        cd /root && git clone -q /tmp/kaldro5.bundle kaldro5-vessmor && cd kaldro5-vessmor
        apt-get install -y -qq --no-install-recommends dpkg-dev xz-utils
        KALDRO5_SKIP_APT=1 bash scripts/setup.sh
        apt-get build-dep -y -qq ./
        dpkg-buildpackage -b -us -uc
        ls -l ../*.deb' || status=1

    run_step lintian in_fresh_root "$build_root" bash -c '
        apt-get install -y -qq --no-install-recommends lintian > /dev/null
        cd /root && lintian --info --display-level ">=warning" --fail-on error kaldro5-vessmor_*.changes
        echo "lintian: no errors"' || status=1

    cp "$build_root"/root/*.deb "$debs/" 2>/dev/null || { echo "package-in-fresh-root: no packages were built" >&2; exit 1; }
fi

make_fresh_root "$install_root" "$suite" "$logs/install-root.log"
mkdir -p "$install_root/tmp/debs"
cp "$debs"/*.deb "$install_root/tmp/debs/"

run_step install-packages in_fresh_root "$install_root" bash -c '
    set -e
    cd /tmp/debs && apt-get install -y -qq ./kaldro5-vessmor_*.deb ./kaldro5-vessmor-bank_*.deb
    dpkg -L kaldro5-vessmor kaldro5-vessmor-bank > /tmp/installed-files.txt' || status=1

# A4 (69) and B4 (71), one second each: a Standard MIDI File of one track, 480 ticks a beat at 120 bpm.
single_note()
{
    local key=$1
    printf '\x4d\x54\x68\x64\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0\x4d\x54\x72\x6b\x00\x00\x00\x0d'
    printf '\x00\x90'"\\x$(printf %02x "$key")"'\x64\x87\x40\x80'"\\x$(printf %02x "$key")"'\x00\x00\xff\x2f\x00'
}
single_note 69 > "$install_root/tmp/a4.mid"
single_note 71 > "$install_root/tmp/b4.mid"

run_step check-installed in_fresh_root "$install_root" bash -c '
    set -e
    apt-get install -y -qq --no-install-recommends lilv-utils desktop-file-utils sox > /dev/null

    echo "- lv2info lists the plug-in"
    lv2info https://www.vessmor.com/plugins/kaldro5-vessmor | tee /tmp/lv2info.txt | head -n 5
    grep -q "KALDRO5 Vessmor" /tmp/lv2info.txt

    echo "- the installed VST3 plays the demo phrase"
    vst3="/usr/lib/vst3/KALDRO5 Vessmor.vst3"
    kaldro5-render -q --module "$vst3" --output /tmp/demo.wav
    peak=$(sox /tmp/demo.wav -n stat 2>&1 | sed -n "s/^Maximum amplitude: *//p")
    echo "  demo peak $peak"
    awk -v p="$peak" "BEGIN { exit !(p > 0.05) }"

    echo "- single notes at their pitch (fundamental, band-passed, from zero crossings)"
    for note in a4:440 b4:493.88; do
        name=${note%%:*}; expected=${note#*:}
        kaldro5-render -q --module "$vst3" --output "/tmp/$name.wav" "/tmp/$name.mid"
        heard=$(sox "/tmp/$name.wav" -n trim 0.2 1.0 remix - sinc 330-600 stat 2>&1 | sed -n "s/^Rough *frequency: *//p")
        echo "  $name: $heard Hz (expected $expected Hz)"
        awk -v h="$heard" -v e="$expected" "BEGIN { r = h / e; exit !(r > 0.98 && r < 1.02) }"
    done

    echo "- the desktop entry validates"
    desktop-file-validate /usr/share/applications/kaldro5-vessmor.desktop
    echo "  kaldro5-vessmor.desktop: valid"

    echo "- each program has its manual page"
    for program in kaldro5-vessmor kaldro5-render kaldro5-bank-check; do
        [ -f "/usr/share/man/man1/$program.1.gz" ] || { echo "no manual page for $program"; exit 1; }
    done
    echo "  all three have"

    echo "- one copy of the bank: each format links to /usr/share/kaldro5-vessmor"
    for link in "$vst3/Contents/Resources/KALDRO5" "/usr/lib/lv2/KALDRO5 Vessmor.lv2/Resources/KALDRO5" \
                /usr/lib/kaldro5-vessmor/Resources/KALDRO5; do
        [ "$(readlink -f "$link")" = /usr/share/kaldro5-vessmor ] || { echo "$link does not lead to the bank"; exit 1; }
    done
    echo "  all three do"' || status=1

run_step remove-packages in_fresh_root "$install_root" bash -c '
    set -e
    apt-get remove --purge -y -qq kaldro5-vessmor kaldro5-vessmor-bank
    left=0
    while IFS= read -r path; do
        case "$path" in /.|/|/usr|/usr/bin|/usr/lib|/usr/share|/usr/share/doc|/usr/share/applications|/usr/share/pixmaps|/usr/share/man|/usr/share/man/man1|/usr/lib/vst3|/usr/lib/lv2) continue ;; esac
        if [ -e "$path" ] || [ -L "$path" ]; then echo "left behind: $path"; left=1; fi
    done < /tmp/installed-files.txt
    for path in /usr/lib/vst3/KALDRO5* /usr/lib/lv2/KALDRO5* /usr/share/kaldro5-vessmor /usr/lib/kaldro5-vessmor /usr/bin/kaldro5-*; do
        if [ -e "$path" ] || [ -L "$path" ]; then echo "left behind: $path"; left=1; fi
    done
    [ "$left" = 0 ] && echo "nothing of ours is left"' || status=1

echo
echo "package-in-fresh-root: $suite roots in $target, packages in $debs, logs in $logs"
printf '  %s\n' "${summary[@]}"
exit $status
