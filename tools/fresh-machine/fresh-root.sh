# Brand-new Debian roots for the proofs in this folder, sourced by its scripts: a minimal root made with
# debootstrap from this machine's own mirror, entered with chroot, its steps timed and logged.
# The caller sets $project (the clone) and sources scripts/lib/apt.sh first.

fresh_root_mounts=()

unmount_fresh_roots()
{
    local root m
    for root in "${fresh_root_mounts[@]}"; do
        for m in dev/pts dev sys proc; do
            mountpoint -q "$root/$m" && umount -l "$root/$m" || true
        done
    done
}
trap unmount_fresh_roots EXIT

# make_fresh_root FOLDER SUITE LOG: a minbase root of SUITE in FOLDER (made anew), with /proc, /sys and
# /dev mounted, the host's name resolution, and sudo, git and certificates installed.
make_fresh_root()
{
    local root=$1 suite=$2 log=$3
    fresh_root_mounts+=("$root")
    unmount_fresh_roots
    rm -rf "$root"
    mkdir -p "$root"

    command -v debootstrap >/dev/null 2>&1 || apt_get install -y -qq --no-install-recommends debootstrap
    echo "fresh-root: debootstrap --variant=minbase $suite into $root"
    debootstrap --variant=minbase "$suite" "$root" "$(debian_mirror)" > "$log" 2>&1 ||
        { tail -n 20 "$log"; return 1; }

    mount -t proc proc "$root/proc"
    mount --bind /sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    cp /etc/resolv.conf "$root/etc/resolv.conf"

    in_fresh_root "$root" apt-get update -qq >> "$log" 2>&1
    in_fresh_root "$root" apt-get install -y -qq --no-install-recommends sudo git ca-certificates >> "$log" 2>&1
}

# in_fresh_root FOLDER COMMAND...: runs the command inside the root with a clean environment.
in_fresh_root()
{
    local root=$1; shift
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# bundle_project FOLDER: the project as committed (HEAD), as a git bundle at FOLDER/tmp/kaldro5.bundle.
bundle_project()
{
    local bundle="$1/tmp/kaldro5.bundle"
    git -C "$project" bundle create "$bundle" HEAD >/dev/null 2>&1
    chmod 0644 "$bundle"
}

# run_step NAME COMMAND...: runs it with its output in $logs/NAME.log, and notes its result and time in
# the summary array.
summary=()
run_step()
{
    local name=$1; shift
    local start=$SECONDS status=0
    echo "fresh-root: $name (log: $logs/$name.log)"
    "$@" > "$logs/$name.log" 2>&1 || status=$?
    local took=$((SECONDS - start))
    summary+=("$name: $([ $status = 0 ] && echo passed || echo "FAILED ($status)") in $((took / 60)) min $((took % 60)) s")
    [ $status = 0 ] || tail -n 40 "$logs/$name.log"
    return $status
}
