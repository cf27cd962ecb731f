# Shared by the set-up scripts: apt-get through sudo when not root, waiting for a held lock, and the
# machine's own Debian mirror. Source it; it defines functions only.

# apt-get as root, through sudo for an ordinary user. Another package manager may hold apt's or dpkg's
# lock (unattended upgrades do, right after boot): wait for it, up to $KALDRO5_APT_WAIT seconds
# (default 900), instead of failing at once.
apt_get()
{
    local -a as_root=()
    [ "$(id -u)" = 0 ] || as_root=(sudo)

    local - # the shell options set here stay here
    set -o pipefail # apt-get's status, not tee's
    local start=$SECONDS limit=${KALDRO5_APT_WAIT:-900} log status
    log=$(mktemp)
    while true; do
        status=0
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1 | tee "$log" ||
            status=$?
        if [ "$status" -eq 0 ] || ! grep -qiE 'could not get lock|unable to lock|unable to acquire the dpkg frontend lock' "$log"; then
            rm -f "$log"
            return "$status"
        fi
        if [ $((SECONDS - start)) -ge "$limit" ]; then
            rm -f "$log"
            echo "setup: apt is still locked by another process after ${limit} s; try again when it has finished" >&2
            return "$status"
        fi
        echo "setup: another package manager holds apt's lock; waiting ($((SECONDS - start)) s so far)"
        sleep 10
    done
}

# The machine's own Debian mirror: the first URI of its apt configuration (deb822 or one-line form).
debian_mirror()
{
    local uri="" f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/ { print $2; exit }' "$f")
        [ -n "$uri" ] && break
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "setup: no Debian mirror found in /etc/apt" >&2; return 1; }
    echo "$uri"
}
