#!/usr/bin/env bash
# The menu entry in an installation, as a desktop sees it: it validates, its command is an
# installed program, and its icon is in the hicolor theme at every size and as a scalable one.
#   check_desktop_entry.sh PREFIX [ROOT]    ROOT: a chroot's folder, when it is installed there
set -euo pipefail
prefix=$1 root=${2:-}
sizes=(16 22 24 32 48 64 128 256)

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

entry=$root$prefix/share/applications/rs232board.desktop
[ -f "$entry" ] || { fail "no desktop entry at $entry"; exit 1; }

# Warnings count too: a desktop may skip an entry it only warns about.
said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$said" ] || fail "desktop-file-validate: $said"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }

command=$(key Exec)
program=${command%% *}
case $program in
/*) installed=$root$program ;;
*) installed=$root$prefix/bin/$program ;;
esac
[ -n "$program" ] && [ -x "$installed" ] && [ -f "$installed" ] ||
    fail "Exec=$command: no installed program $installed"

icon=$(key Icon)
case $icon in
'' | */* | *.png | *.svg) fail "Icon=$icon: not a theme icon name" ;;
*)
    theme=$root$prefix/share/icons/hicolor
    for size in "${sizes[@]}"; do
        [ -f "$theme/${size}x$size/apps/$icon.png" ] || fail "Icon=$icon: none at ${size}x$size"
    done
    [ -f "$theme/scalable/apps/$icon.svg" ] || fail "Icon=$icon: no scalable one"
    ;;
esac

[ "$failed" -eq 0 ] && echo "menu entry $entry: valid, Exec and Icon resolve"
exit "$failed"
