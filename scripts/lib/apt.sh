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

# The machine's own Debian mirror, chosen by what it serves rather than by the order of apt's files, so a
# third-party repository listed first is never taken for it:
#   1. $KALDRO5_DEBIAN_MIRROR, when set;
#   2. else the first configured entry whose downloaded Release file says "Origin: Debian", leaving out
#      the security and debug archives;
#   3. else, with no such lists, the first entry signed by Debian's archive keyring, then the first entry
#      with no keyring of its own that names a Debian suite.
# $KALDRO5_APT_ETC (the folder holding sources.list and sources.list.d) and $KALDRO5_APT_LISTS (apt's lists
# folder) read another apt configuration instead of this machine's.
debian_mirror()
{
    if [ -n "${KALDRO5_DEBIAN_MIRROR:-}" ]; then
        echo "${KALDRO5_DEBIAN_MIRROR%/}"
        return 0
    fi

    local etc=${KALDRO5_APT_ETC:-} lists=${KALDRO5_APT_LISTS:-} source_list source_parts
    local SOURCELIST="" SOURCEPARTS="" LISTS=""
    if command -v apt-config >/dev/null 2>&1; then
        eval "$(apt-config shell SOURCELIST Dir::Etc::sourcelist/f SOURCEPARTS Dir::Etc::sourceparts/d \
                                 LISTS Dir::State::lists/d)"
    fi
    if [ -n "$etc" ]; then
        source_list="$etc/sources.list"
        source_parts="$etc/sources.list.d"
    else
        source_list=${SOURCELIST:-/etc/apt/sources.list}
        source_parts=${SOURCEPARTS:-/etc/apt/sources.list.d}
    fi
    [ -n "$lists" ] || lists=${LISTS:-/var/lib/apt/lists}
    source_parts=${source_parts%/}
    lists=${lists%/}

    local entries
    # Only network and file URIs: a cdrom: entry is no mirror.
    entries=$(_apt_source_entries "$source_list" "$source_parts" | awk -F '\t' '$1 ~ /^[a-z+]+:\/\//')

    local uri suite signed_by release origin label
    # 2. What the downloaded Release files say each entry serves.
    while IFS=$'\t' read -r uri suite signed_by; do
        [ -n "$uri" ] || continue
        _debian_security_suite "$uri" "$suite" && continue
        release=$(_apt_release_file "$lists" "$uri" "$suite") || continue
        origin=$(sed -n '/^Origin:/ { s/^Origin:[[:space:]]*//p; q }' "$release")
        label=$(sed -n '/^Label:/ { s/^Label:[[:space:]]*//p; q }' "$release")
        [ "$origin" = Debian ] || continue
        case "${label,,}" in *security* | *debug*) continue ;; esac
        echo "${uri%/}"
        return 0
    done <<<"$entries"

    # 3. No lists to go by: Debian's keyring, then a Debian suite on an entry without a keyring of its own.
    while IFS=$'\t' read -r uri suite signed_by; do
        [ -n "$uri" ] || continue
        _debian_security_suite "$uri" "$suite" && continue
        case "$signed_by" in
            */debian-archive-keyring.gpg | */debian-archive-keyring.pgp)
                echo "${uri%/}"
                return 0 ;;
        esac
    done <<<"$entries"
    while IFS=$'\t' read -r uri suite signed_by; do
        { [ -n "$uri" ] && [ "$signed_by" = - ]; } || continue
        _debian_security_suite "$uri" "$suite" && continue
        case "${suite%%-*}" in
            buster | bullseye | bookworm | trixie | forky | duke | sid | \
            oldoldstable | oldstable | stable | testing | unstable)
                echo "${uri%/}"
                return 0 ;;
        esac
    done <<<"$entries"

    echo "setup: no Debian mirror found in apt's configuration ($source_list, $source_parts);" \
         "set KALDRO5_DEBIAN_MIRROR to one" >&2
    return 1
}

# Every enabled deb or deb-src entry of apt's configuration, in the order apt reads it (sources.list, then
# sources.list.d's .list and .sources files in byte order of their names), one line per URI and suite:
#   URI <tab> SUITE <tab> SIGNED-BY (a keyring's path, "embedded" for a key written inline, "-" for none)
_apt_source_entries()
{
    local source_list=$1 source_parts=$2 f
    [ -f "$source_list" ] && _apt_one_line_entries "$source_list"
    while IFS= read -r f; do
        [ -f "$f" ] || continue
        case "$f" in
            *.sources) _apt_deb822_entries "$f" ;;
            *) _apt_one_line_entries "$f" ;;
        esac
    done < <(printf '%s\n' "$source_parts"/*.list "$source_parts"/*.sources | LC_ALL=C sort)
}

# deb822 stanzas: "Field: value" lines (field names in any case), continuation lines indented, stanzas
# separated by blank lines, "#" comments.
_apt_deb822_entries()
{
    awk '
        function flush(   n_uris, n_suites, uris, suites, i, j) {
            if (types ~ /(^|[ \t])deb(-src)?([ \t]|$)/ && tolower(enabled) != "no") {
                n_uris = split(field["uris"], uris, /[ \t]+/)
                n_suites = split(field["suites"], suites, /[ \t]+/)
                for (i = 1; i <= n_uris; ++i)
                    for (j = 1; j <= n_suites; ++j)
                        if (uris[i] != "" && suites[j] != "")
                            printf "%s\t%s\t%s\n", uris[i], suites[j], (signed == "" ? "-" : signed)
            }
            delete field; types = ""; enabled = ""; signed = ""; name = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ {
            if (name == "signed-by" && signed == "") signed = "embedded"
            next
        }
        {
            name = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            field[name] = value
            if (name == "types") types = value
            if (name == "enabled") enabled = value
            if (name == "signed-by") signed = value
        }
        END { flush() }
    ' "$1"
}

# One-line entries: "deb [option=value ...] URI SUITE COMPONENT...", "#" comments.
_apt_one_line_entries()
{
    awk '
        { sub(/#.*/, "") }
        $1 == "deb" || $1 == "deb-src" {
            line = $0
            sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
            options = ""
            if (substr(line, 1, 1) == "[") {
                options = substr(line, 2, index(line, "]") - 2)
                line = substr(line, index(line, "]") + 1)
            }
            signed = "-"
            n = split(options, option, /[ \t]+/)
            for (i = 1; i <= n; ++i)
                if (tolower(option[i]) ~ /^signed-by=/) signed = substr(option[i], 11)
            n = split(line, word, /[ \t]+/)
            uri = ""; suite = ""
            for (i = 1; i <= n; ++i) {
                if (word[i] == "") continue
                if (uri == "") uri = word[i]
                else if (suite == "") suite = word[i]
            }
            if (uri != "" && suite != "") printf "%s\t%s\t%s\n", uri, suite, signed
        }
    ' "$1"
}

# The security archive: its own suites (bookworm-security, or buster/updates before it) and its own path.
_debian_security_suite()
{
    case "$2" in *-security | */updates) return 0 ;; esac
    case "${1%/}" in *-security) return 0 ;; esac
    return 1
}

# The Release file apt downloaded for an entry into its lists folder, named as apt names it: the URL
# without its scheme and credentials, some characters %-quoted, "/" turned into "_".
_apt_release_file()
{
    local lists=$1 uri=$2 suite=$3 url host name="" c i
    case "$uri" in *://*) ;; *) return 1 ;; esac
    if [[ $suite == */ ]]; then url="${uri%/}/$suite"; else url="${uri%/}/dists/$suite/"; fi
    url=${url#*://}
    host=${url%%/*}
    url="${host##*@}/${url#*/}"
    for ((i = 0; i < ${#url}; ++i)); do
        c=${url:i:1}
        case "$c" in
            [][\\\|{}\<\>\"^~_=!@#\$%\&*]) printf -v c '%%%02x' "'$c" ;;
            /) c=_ ;;
        esac
        name+=$c
    done
    for c in InRelease Release; do
        [ -f "$lists/$name$c" ] && { echo "$lists/$name$c"; return 0; }
    done
    return 1
}
