#!/usr/bin/env bash
# Proves the README's two commands on a brand-new Debian bookworm: makes a minimal root with debootstrap
# from this machine's own mirror, adds an ordinary user who may use sudo, and in it
#   1. clones the project as that user and runs the main command (scripts/install.sh) as that user;
#   2. clones the project again, as root, and runs the test command as CI does (CI=true bash .ci/run).
# Each step's output goes to a log beside the root; the times are printed at the end.
#
#   sudo tools/fresh-machine/run-in-fresh-bookworm.sh [FOLDER] [install|test|both]
#
# FOLDER (default /var/tmp/kaldro5-fresh-bookworm) is created anew, so both steps start from nothing.
# KALDRO5_FRESH_SUITE=trixie makes the root a trixie one instead (the set-up then takes the libraries it
# can from trixie's binary packages).
# Needs root (debootstrap and chroot), debootstrap, and about 6 GB of disk; the test step takes about an
# hour on two cores. The committed state of this clone (HEAD) is what gets tested.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/apt.sh
source "$project/scripts/lib/apt.sh"
# shellcheck source=fresh-root.sh
source "$here/fresh-root.sh"

target=${1:-/var/tmp/kaldro5-fresh-bookworm}
steps=${2:-both}
suite=${KALDRO5_FRESH_SUITE:-bookworm}
user=musician

[ "$(id -u)" = 0 ] || { echo "fresh-bookworm: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

logs="$target.logs"
rm -rf "$logs"
mkdir -p "$logs"
make_fresh_root "$target" "$suite" "$logs/debootstrap.log"
in_root() { in_fresh_root "$target" "$@"; }

# The ordinary user of a desktop Debian: a home, and sudo for installing packages.
in_root useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" > "$target/etc/sudoers.d/$user"
chmod 0440 "$target/etc/sudoers.d/$user"

# The project as committed, cloned as a user would clone it.
bundle_project "$target"

status=0
if [ "$steps" = install ] || [ "$steps" = both ]; then
    run_step install-as-user in_root runuser -u "$user" -- env HOME="/home/$user" USER="$user" bash -c \
        'cd ~ && git clone -q /tmp/kaldro5.bundle kaldro5 && cd kaldro5 && bash scripts/install.sh && bash scripts/install.sh' ||
        status=1
    # Everything the command made in the clone belongs to the user.
    foreign=$(in_root find "/home/$user" ! -user "$user" | head -n 5)
    [ -z "$foreign" ] || { echo "fresh-bookworm: files not owned by $user:"; echo "$foreign"; status=1; }
fi
if [ "$steps" = test ] || [ "$steps" = both ]; then
    run_step test-as-ci in_root env HOME=/root CI=true bash -c \
        'cd /root && git clone -q /tmp/kaldro5.bundle ci-clone && cd ci-clone && bash .ci/run < /dev/null' ||
        status=1
fi

echo
echo "fresh-bookworm: $suite minbase root in $target, logs in $logs"
printf '  %s\n' "${summary[@]}"
exit $status
