#!/usr/bin/env bash
# The menu entries in an installation, as a desktop sees them: the program's and, where the
# virtual board is installed, the board's; each validates, its command is an installed program,
# and its icon is in the hicolor theme at every size and as a scalable one.
#   check_desktop_entry.sh PREFIX [ROOT]    ROOT: a chroot's folder, when it is installed there
set -euo pipefail
prefix=$1 root=${2:-}
sizes=(16 22 24 32 48 64 128 256)

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

applications=$root$prefix/share/applications
[ -f "$applications/rs232board.desktop" ] ||
    { fail "no desktop entry at $applications/rs232board.desktop"; exit 1; }
entries=("$applications/rs232board.desktop")
if [ -e "$root$prefix/bin/rs232board-sim" ]; then
    entries+=("$applications/rs232board-sim.desktop")
fi

for entry in "${entries[@]}"; do
    [ -f "$entry" ] || { fail "no desktop entry at $entry"; continue; }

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
done

[ "$failed" -eq 0 ] && echo "menu entries ${entries[*]}: valid, Exec and Icon resolve"
exit "$failed"
