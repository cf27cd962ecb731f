#!/usr/bin/env bash
# scripts/lib/apt.sh's debian_mirror picks the Debian mirror by what it serves, not by the order of apt's
# files. Each case builds an apt configuration (and, in some, apt's downloaded Release files) in a scratch
# folder and reads it through KALDRO5_APT_ETC and KALDRO5_APT_LISTS. Nothing here touches the network.
#   debian-mirror-check.sh PROJECT_ROOT
set -uo pipefail

root="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

debian=http://mirror.example/debian
security=http://mirror.example/debian-security
vendor=https://vendor.example/apt
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
vendor_keyring=/usr/share/keyrings/vendor-archive-keyring.gpg

# A fresh apt root per case: etc/ (sources.list, sources.list.d/) and lists/.
new_root()
{
    local dir="$scratch/$1"
    mkdir -p "$dir/etc/sources.list.d" "$dir/lists"
    echo "$dir"
}

# A Release file as apt stores it after an update: NAME is apt's file name for the URL.
release()
{
    local lists=$1 name=$2 origin=$3 label=$4
    {
        echo "-----BEGIN PGP SIGNED MESSAGE-----"
        echo "Hash: SHA256"
        echo
        echo "Origin: $origin"
        echo "Label: $label"
        echo "Suite: stable"
        echo "Components: main"
        echo "SHA256:"
        echo " 0123456789abcdef 1234 main/binary-amd64/Packages"
        echo "-----BEGIN PGP SIGNATURE-----"
        echo "-----END PGP SIGNATURE-----"
    } > "$lists/${name}_InRelease"
}

# The third-party repository sorts first; its own keyring, a Debian codename as its suite (as many
# vendors name theirs).
vendor_sources()
{
    cat > "$1/etc/sources.list.d/00-vendor.sources" <<SOURCES
Types: deb
URIs: $vendor
Suites: bookworm
Components: main
Signed-By: $vendor_keyring
SOURCES
}

# Debian's own file as a bookworm installation writes it, the security stanza first here.
debian_sources()
{
    cat > "$1/etc/sources.list.d/debian.sources" <<SOURCES
# the security archive
Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: $debian_keyring

Types: deb deb-src
URIs: $debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: $debian_keyring
SOURCES
}

status=0
check()
{
    local name=$1 dir=$2 expected=$3 output code=0
    shift 3
    output=$(env KALDRO5_APT_ETC="$dir/etc" KALDRO5_APT_LISTS="$dir/lists" "$@" \
                 bash -c 'set -euo pipefail; source "$1/scripts/lib/apt.sh"; debian_mirror' _ "$root" 2>&1) || code=$?
    if [ "$expected" = FAIL ]; then
        if [ $code -ne 0 ] && grep -q "no Debian mirror found" <<<"$output"; then
            echo "ok   $name"
        else
            echo "FAIL $name: expected a refusal, got status $code: $output"; status=1
        fi
    elif [ $code -ne 0 ] || [ "$output" != "$expected" ]; then
        echo "FAIL $name: expected $expected, got status $code: $output"; status=1
    else
        echo "ok   $name"
    fi
}

# With apt's lists: the Release files say which entry is Debian's.
dir=$(new_root lists)
vendor_sources "$dir"
debian_sources "$dir"
release "$dir/lists" vendor.example_apt_dists_bookworm Vendor Vendor
release "$dir/lists" mirror.example_debian-security_dists_bookworm-security Debian Debian-Security
release "$dir/lists" mirror.example_debian_dists_bookworm Debian Debian
release "$dir/lists" mirror.example_debian_dists_bookworm-updates Debian Debian
check "a vendor's .sources sorting first, with lists" "$dir" "$debian"

# The same with no lists yet (before the first apt-get update): Debian's keyring decides.
dir=$(new_root no-lists)
vendor_sources "$dir"
debian_sources "$dir"
check "a vendor's .sources sorting first, without lists" "$dir" "$debian"

# The override wins over everything.
check "KALDRO5_DEBIAN_MIRROR" "$dir" "https://override.example/debian" \
    KALDRO5_DEBIAN_MIRROR=https://override.example/debian/

# The one-line form: a vendor's line first, Debian's without a keyring of its own (its keys trusted
# machine-wide, as in an older installation), a deb-src line and a comment.
dir=$(new_root one-line)
cat > "$dir/etc/sources.list" <<SOURCES
# deb $vendor bookworm main
deb [arch=amd64 signed-by=$vendor_keyring] $vendor bookworm main
deb $security bookworm-security main
deb $debian bookworm main contrib
deb-src $debian bookworm main
SOURCES
check "sources.list lines, without lists" "$dir" "$debian"
release "$dir/lists" vendor.example_apt_dists_bookworm Vendor Vendor
release "$dir/lists" mirror.example_debian_dists_bookworm Debian Debian
check "sources.list lines, with lists" "$dir" "$debian"

# sources.list is read before sources.list.d; a .list file there sorting first counts too.
dir=$(new_root list-file)
echo "deb [signed-by=$vendor_keyring] $vendor trixie main" > "$dir/etc/sources.list.d/00-vendor.list"
echo "deb [signed-by=$debian_keyring] $debian trixie main" > "$dir/etc/sources.list.d/debian.list"
check "a vendor's .list sorting first" "$dir" "$debian"

# A disabled stanza is no mirror; a mirror whose path apt quotes in the lists' names is still recognised.
dir=$(new_root disabled)
vendor_sources "$dir"
cat > "$dir/etc/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: http://old.example/debian
Suites: bookworm
Components: main
Signed-By: $debian_keyring
Enabled: no

Types: deb
URIs: http://mirror.example/~deb_mirror/debian/
Suites: trixie
Components: main
SOURCES
release "$dir/lists" vendor.example_apt_dists_bookworm Vendor Vendor
release "$dir/lists" "mirror.example_%7edeb%5fmirror_debian_dists_trixie" Debian Debian
check "a disabled stanza and a quoted path, with lists" "$dir" "http://mirror.example/~deb_mirror/debian"
rm -f "$dir"/lists/*
check "a disabled stanza, a Debian suite without a keyring" "$dir" "http://mirror.example/~deb_mirror/debian"

# Only a vendor's repository and the security archive: no mirror to take, and the message says so.
dir=$(new_root no-debian)
vendor_sources "$dir"
echo "deb [signed-by=$debian_keyring] $security bookworm-security main" > "$dir/etc/sources.list"
release "$dir/lists" vendor.example_apt_dists_bookworm Vendor Vendor
check "no Debian mirror configured" "$dir" FAIL

exit $status
