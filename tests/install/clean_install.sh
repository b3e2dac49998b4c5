#!/usr/bin/env bash
# The Debian package on a clean Debian 12, as a user installs it: in a fresh chroot made by
# debootstrap, apt brings the package's dependencies, apt-get install ./the.deb installs it, the
# menu entry and the programs are checked there, and after apt-get purge the system must be as
# it was before the package came: none of its files is left, nor anything its scripts made.
#   clean_install.sh prepare WORK        make the clean system in WORK/debian-12, once
#   clean_install.sh check WORK FOLDER   install the one rs232board_*.deb in FOLDER in a fresh
#                                        copy of it
# Needs root (debootstrap, chroot, mounts) and Debian's mirror through apt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-} work=${2:-}
if [ -z "$work" ] || { [ "$mode" != prepare ] && [ "$mode" != check ]; }; then
    echo "usage: $0 prepare WORK | check WORK FOLDER" >&2
    exit 2
fi
work=$(realpath -m "$work")
suite=bookworm
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: a chroot needs root"
    exit 77
fi
# In a mount and process namespace of its own: the chroot's mounts and processes end with
# this script, however it ends.
if [ -z "${RS232BOARD_OWN_NAMESPACE:-}" ]; then
    RS232BOARD_OWN_NAMESPACE=1 exec unshare --mount --pid --fork --kill-child bash "$0" "$@"
fi

base=$work/debian-12     # the clean system, kept between runs
root=$work/root          # this run's copy of it, left for a look after a failure
archives=$work/archives  # packages apt fetched, kept so that later runs need not fetch them
mkdir -p "$work" "$archives"
exec 9>"$work/lock"
flock 9 # one run at a time in a shared build tree

step() { echo "== $* (at ${SECONDS} s)"; }
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prepare() {
    if [ -f "$base/.complete" ]; then
        echo "clean Debian 12 kept from an earlier run: $base"
        return
    fi
    rm -rf "$base" "$base.partial"
    step "debootstrap $suite from $mirror"
    debootstrap --variant=minbase "$suite" "$base.partial" "$mirror"
    # Updates and security fixes, as on any installed Debian 12.
    cat >"$base.partial/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
SOURCES
    chroot "$base.partial" apt-get clean
    touch "$base.partial/.complete"
    mv "$base.partial" "$base"
    step "clean Debian 12 ready in $base"
}

# The system's files, less what changes by itself: package manager state, caches, logs.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
        -o -path ./tmp -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
        -o -path ./var/log \) -prune -o -printf '%y %p\n' | LC_ALL=C sort)
}

check() {
    local debs deb
    debs=("$1"/rs232board_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one rs232board_*.deb in $1"
    deb=$(realpath "${debs[0]}")
    [ -f "$base/.complete" ] || fail "no clean system in $base: run '$0 prepare $work' first"

    step "fresh copy of the clean system"
    rm -rf "$root"
    cp -a "$base" "$root"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    # A system thrown away after the test need not survive a power cut: dpkg without fsync;
    # and it has no terminals, so dpkg gets none.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/rs232board-test"
    echo 'Dpkg::Use-Pty "false";' >"$root/etc/apt/apt.conf.d/90rs232board-test"
    cp "$deb" "$root/tmp/"
    mount -t proc proc "$root/proc"
    mount --bind "$archives" "$root/var/cache/apt/archives"

    step "apt-get update"
    in_root apt-get update -q

    # Its dependencies first, resolved by apt from the package's own Depends as apt-get install
    # would: the system before the package is then the one to compare with after the purge.
    step "the package's dependencies"
    in_root apt-get satisfy -y -q "$(dpkg-deb --field "$deb" Depends)"
    snapshot >"$work/before"

    step "apt-get install ./$(basename "$deb")"
    in_root apt-get install -y -q "/tmp/$(basename "$deb")"
    [ "$(in_root dpkg-query -W -f='${db:Status-Status}' rs232board)" = installed ] ||
        fail "rs232board is not installed"

    step "the installed package"
    bash "$here/check_desktop_entry.sh" /usr "$root"
    local files binaries unresolved
    files=$(in_root dpkg-query -L rs232board)
    mapfile -t binaries < <(grep -E '^/usr/bin/|/Port\.so$' <<<"$files")
    unresolved=$(in_root ldd "${binaries[@]}" | grep 'not found' || true)
    [ -z "$unresolved" ] || fail "libraries not found: $unresolved"
    in_root rs232board-sim --help >/dev/null || fail "rs232board-sim does not run"
    echo "programs and port library resolve all their libraries: ${binaries[*]}"

    step "apt-get purge rs232board"
    in_root apt-get purge -y -q rs232board
    [ "$(in_root dpkg-query -W -f='${db:Status-Status}' rs232board 2>/dev/null)" != installed ] ||
        fail "rs232board is still installed"
    local path left=()
    while read -r path; do
        [ -e "$root$path" ] || continue
        # A folder stays while other packages still have files in it.
        [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
        left+=("$path")
    done < <(grep -v '^/\.$' <<<"$files")
    [ ${#left[@]} -eq 0 ] || fail "purge left the package's files behind: ${left[*]}"
    # What its scripts and the triggers it set off made is in no file list.
    snapshot >"$work/after"
    diff -u "$work/before" "$work/after" ||
        fail "the system differs from before the installation (- gone, + left behind)"
    step "purged: nothing of the package is left"

    # Kept only after a failure: unmounted first, so the fetched packages stay.
    umount "$root/var/cache/apt/archives" "$root/proc"
    if mountpoint -q "$root/var/cache/apt/archives" || mountpoint -q "$root/proc"; then
        fail "cannot unmount inside $root"
    fi
    rm -rf "$root"
}

case $mode in
prepare) prepare ;;
check) check "${3:?usage: $0 check WORK FOLDER}" ;;
esac
