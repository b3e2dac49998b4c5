#!/usr/bin/env bash
# The installer's round trip under Wine: install silently, check what it put where, start the
# installed program from its Start-menu entry with the virtual board on COM1 and click it, read
# the virtual board's entry, see an
# uninstall refused while it runs, close it, uninstall silently through the command Add/Remove
# Programs would run, and check that the prefix's files and registry keys are as they were.
#
# Usage: [with-display] round-trip.sh [--into FOLDER] [--beside FILE] [--again] [--as-a-user]
#   --into FOLDER   installs into FOLDER (a Windows path, /D=) instead of the default folder
#   --beside FILE   FILE is there in FOLDER before the installer runs and must stay afterwards
#   --again         installs a second time, not told where, as an update would: into the same
#                   folder
#   --as-a-user     starts the virtual board's entry instead of the program's, and works the
#                   user's table through on both windows (as-a-user.sh; BOARD_TITLE and
#                   PEEK_WINDOWS from the environment too)
# From the environment (CMake sets it): WINE, WINESERVER, WINEPREFIX, INSTALLER, STAGED (the
# folder CPack packed), DEFAULT_FOLDER (where the installer puts the program unless told),
# UNINSTALL_KEY, VERSION, and when the program is in the package: PROGRAM (its file name),
# SHORTCUT (the Start-menu entry, a Windows path), TITLE (its window's title), REMOTE_BOARD and
# BOARD_LINK (the virtual board and the link Wine maps COM1 to), WINE_TESTS_DISPLAY (the X
# display with-display gives Wine's windows), BOARD_PROGRAM, BOARD_SHORTCUT, BOARD_ARGUMENTS
# and BOARD_DESCRIPTION (the virtual board's file name and its Start-menu entry: the entry, in
# the same folder as SHORTCUT, its arguments and its description), and LIST_SHORTCUTS (a Windows
# program that prints the shortcuts in a folder as the shell reads them).
#
# Wine answers success for nearly everything, so the checks look at files, keys and windows,
# never at exit codes.
set -euo pipefail

into=''
beside=''
again=''
as_a_user=''
while [ $# -gt 0 ]; do
    case "$1" in
    --into) into=$2; shift 2 ;;
    --beside) beside=$2; shift 2 ;;
    --again) again=yes; shift ;;
    --as-a-user) as_a_user=yes; shift ;;
    *) echo "usage: round-trip.sh [--into FOLDER] [--beside FILE] [--again] [--as-a-user]" >&2
       exit 2 ;;
    esac
done

export WINEDEBUG=-all
# No .NET or HTML engines (Wine would offer to download them) and no desktop menu entries.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# Every Wine process of the run on one display, so they share one desktop.
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${WINE_TESTS_DISPLAY:-}" ]; then
    export DISPLAY=$WINE_TESTS_DISPLAY
fi

# Bounds, not waits: each loop below ends as soon as its condition holds.
server_limit_s=60
board_limit_s=10
window_limit_s=30

work=$(mktemp -d)
pids=()
planted=''
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    # The shared prefix as we found it.
    if [ -n "$planted" ]; then
        rm -f "$planted"
        rmdir "$(dirname "$planted")" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "round-trip: $*" >&2
    exit 1
}

# Until every Wine process of the prefix has ended: the registry is then on disk.
stop_wine() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout "$server_limit_s" "$WINESERVER" -w || die "Wine did not stop within ${server_limit_s} s"
}
# Until the programs started have ended by themselves (the uninstaller's copy of itself too).
await_wine() {
    timeout "$server_limit_s" "$WINESERVER" -w ||
        die "Wine programs still running after ${server_limit_s} s"
}

unix_path() { # C:\A\B: the prefix's drive C holds every path of these tests
    local path=${1#[Cc]:\\}
    echo "$WINEPREFIX/drive_c/${path//\\//}"
}

# The keys a registry file of Wine's holds, each with every key above it: Wine writes out only
# the keys that have values or no subkeys, the others go without saying.
registry_keys() { # ROOT FILE
    awk -v root="$1" '/^\[.*\] [0-9]+$/ {
        sub(/^\[/, ""); sub(/\] [0-9]+$/, "")
        n = split($0, names, /\\\\/); key = root
        for (i = 1; i <= n; i++) { key = key "\\" names[i]; print "key " key }
    }' "$2"
}

# Every file and folder under drive_c and every registry key of the machine and the user, one a
# line, sorted. Left out: HKCU\Console (below), and the uninstaller's copy of itself in the temp
# folder (~nsuN.tmp), which it cannot delete while it runs and leaves to Windows to take at the
# next restart.
snapshot() {
    stop_wine
    {
        (cd "$WINEPREFIX" && find drive_c -printf 'file %p\n') |
            grep -Ev '^file drive_c/users/[^/]+/Temp/~nsu[^/]*\.tmp(/|$)' || true
        registry_keys HKLM "$WINEPREFIX/system.reg"
        # Every Windows has HKCU\Console; Wine's console host makes it with the first console
        # it opens, such as the one the virtual board keeps hidden for its quit signals.
        registry_keys HKCU "$WINEPREFIX/user.reg" | grep -vx 'key HKCU\\Console' || true
    } | LC_ALL=C sort -u >"$1"
}

registry_values() { # KEY: its values, one a line as "NAME TYPE DATA", empty when it is not there
    "$WINE" reg query "$1" 2>/dev/null | tr -d '\r' | grep -E '^ +[^ ]+ +REG_' || true
}
value_of() { # NAME VALUES: the data of that value, empty when there is none
    sed -n "s/^ *$1 \+REG_[A-Z_]\+ \+//p" <<<"$2"
}

# Polls until the command succeeds; false when the bound passes first.
until_true() { # LIMIT_S COMMAND...
    local limit=$1 started=$SECONDS
    shift
    until "$@"; do
        [ $((SECONDS - started)) -lt "$limit" ] || return 1
        sleep 0.2
    done
}

# --- Before ---

[ -f "$INSTALLER" ] || die "no installer at $INSTALLER"
[ -d "$WINEPREFIX/drive_c" ] || die "no Wine prefix at $WINEPREFIX"
folder=${into:-$DEFAULT_FOLDER}
folder_unix=$(unix_path "$folder")
[ -n "$folder_unix" ] || die "Wine has no path for $folder"
[ ! -e "$folder_unix" ] || [ -n "$beside" ] || die "$folder is there already"
if [ -n "$beside" ]; then
    mkdir -p "$folder_unix"
    planted=$folder_unix/$beside
    echo "not the installer's" >"$planted"
fi
if [ -n "${PROGRAM:-}" ]; then
    # Whatever else the shared prefix's Start menu holds, the installer adds exactly its two.
    start_menu=${SHORTCUT%\\*}
    start_menu_unix=$(unix_path "$start_menu")
    shortcuts() {
        [ ! -d "$start_menu_unix" ] ||
            (cd "$start_menu_unix" && find . -maxdepth 1 -name '*.lnk' -printf '%P\n')
    }
    shortcuts >"$work/shortcuts-before"
fi
snapshot "$work/before"

# --- Install ---

# /D= comes last and unquoted, spaces and all: the installer takes the rest of its command line.
# Wine would quote an argument with spaces, so the folder goes word by word.
install_args=(/S)
if [ -n "$into" ]; then
    read -ra words <<<"/D=$into"
    install_args+=("${words[@]}")
fi
"$WINE" "$INSTALLER" "${install_args[@]}" || true
if [ -n "$again" ]; then
    "$WINE" "$INSTALLER" /S || true
fi

# Exactly the files packed, as packed, and the uninstaller.
mapfile -t expected < <(cd "$STAGED" && find . -type f -printf '%P\n' | LC_ALL=C sort)
for name in "${expected[@]}"; do
    if [ ! -f "$folder_unix/$name" ]; then
        fail "$name is not in $folder"
    elif ! cmp -s "$STAGED/$name" "$folder_unix/$name"; then
        fail "$folder\\$name is not the file packed"
    fi
done
[ -f "$folder_unix/Uninstall.exe" ] || fail "no uninstaller in $folder"
found=$(cd "$folder_unix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" Uninstall.exe ${beside:+"$beside"} | LC_ALL=C sort)
[ "$found" = "$wanted" ] || fail "$folder holds"$'\n'"$found"$'\n'"instead of"$'\n'"$wanted"

# Registered in Add/Remove Programs, pointing at this installation.
registered=$(registry_values "HKLM\\$UNINSTALL_KEY")
uninstall_string=$(value_of UninstallString "$registered")
[ "$uninstall_string" = "\"$folder\\Uninstall.exe\"" ] ||
    fail "UninstallString is '$uninstall_string', not the uninstaller in $folder"
[ "$(value_of DisplayVersion "$registered")" = "$VERSION" ] || fail "DisplayVersion is not $VERSION"
[ -n "$(value_of DisplayName "$registered")" ] || fail "no DisplayName"
uninstaller=${uninstall_string#\"}
uninstaller=${uninstaller%\"}
[ -n "$uninstaller" ] || uninstaller="$folder\\Uninstall.exe"

# --- The Start-menu entries; the installed program from its own, with the board on COM1 ---

if [ -n "${PROGRAM:-}" ]; then
    shortcut_unix=$(unix_path "$SHORTCUT")
    [ -f "$shortcut_unix" ] || fail "no Start-menu entry $SHORTCUT"
    [ "$(value_of DisplayIcon "$registered")" = "$folder\\$PROGRAM,0" ] ||
        fail "DisplayIcon is not the installed program's icon"
    [ -f "$folder_unix/$BOARD_PROGRAM" ] || fail "$BOARD_PROGRAM is not in $folder"

    # The entries by their names on disk, byte for byte: a name the installer wrote in the wrong
    # character set is another file.
    added=$(comm -13 <(LC_ALL=C sort "$work/shortcuts-before") <(shortcuts | LC_ALL=C sort))
    entry_names=$(printf '%s\n' "${SHORTCUT##*\\}" "${BOARD_SHORTCUT##*\\}" | LC_ALL=C sort)
    [ "$added" = "$entry_names" ] ||
        fail "the Start menu gained"$'\n'"$added"$'\n'"instead of"$'\n'"$entry_names"

    # What each entry starts, as the shell reads it: name, target, arguments, working folder,
    # description, a tab between.
    "$WINE" "$LIST_SHORTCUTS" "$start_menu" >"$work/shortcuts" || true
    t=$'\t'
    entries=(
        "${SHORTCUT##*\\}$t$folder\\$PROGRAM$t$t$folder$t"
        "${BOARD_SHORTCUT##*\\}$t$folder\\$BOARD_PROGRAM$t$BOARD_ARGUMENTS$t$folder$t$BOARD_DESCRIPTION"
    )
    for entry in "${entries[@]}"; do
        read_back=$(grep -F -- "${entry%%"$t"*}$t" "$work/shortcuts" || true)
        [ "$read_back" = "$entry" ] ||
            fail "the shell reads the entry as"$'\n'"${read_back:-(nothing)}"$'\n'"not"$'\n'"$entry"
    done

    [ -n "${DISPLAY:-}" ] || die "no display for the program's window (run under with-display)"
fi
if [ -n "${PROGRAM:-}" ] && [ -n "$as_a_user" ]; then
    if "$(dirname "$0")/as-a-user.sh" "$folder"; then
        await_wine
    else
        fail "the board's entry, as a user would use it (above)"
        stop_wine
    fi
elif [ -n "${PROGRAM:-}" ]; then

    # The board on the line COM1 is mapped to; it writes its control port once it listens.
    "$REMOTE_BOARD" "$BOARD_LINK" >"$work/board" &
    pids+=($!)
    until_true "$board_limit_s" grep -q '^control-port [0-9]' "$work/board" ||
        die "the virtual board did not start"
    board_port=$(awk '{ print $2; exit }' "$work/board")
    board() { # COMMAND: the board's answer, one line
        local fd reply=''
        exec {fd}<>"/dev/tcp/127.0.0.1/$board_port"
        echo "$1" >&"$fd"
        read -r -t "$board_limit_s" reply <&"$fd" || true
        exec {fd}>&-
        echo "$reply"
    }
    line_open() {
        [[ "$(board openers)" =~ ^ok\ [1-9] ]]
    }

    window=''
    window_shown() {
        window=$(xdotool search --onlyvisible --name "^${TITLE}\$" 2>/dev/null | head -n1)
        [ -n "$window" ]
    }
    "$WINE" start "$SHORTCUT" || true
    if until_true "$window_limit_s" window_shown; then
        # Clicks at a place in the window's client area as stored. Wine draws the frame itself,
        # so the X window is the whole window: a border of a few pixels, and the caption above
        # the client area. Both buttons are 153 x 57, so their middle is hit whatever those few
        # pixels are. At another resolution than the stored 96 dpi the window scales as a
        # whole, its stored outer width 444 with it.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        click() { # X Y
            xdotool mousemove $((X + (4 + $1) * WIDTH / 444)) $((Y + (23 + $2) * WIDTH / 444)) \
                click 1
        }
        click $((40 + 153 / 2)) $((24 + 57 / 2)) # B_open, "COM öffnen"
        until_true "$board_limit_s" line_open ||
            fail "clicking \"COM öffnen\" did not open COM1 through the installed Port.dll"
        click $((248 + 153 / 2)) $((24 + 57 / 2)) # B_ChkTaster, "Tasterzustand abfragen"
        # The board waits for the bytes, within the bound its answer is read in.
        reply=$(board "received 2 $((board_limit_s * 1000 / 2))")
        received=${reply#ok}
        [ "$reply" = "ok AA 58" ] ||
            fail "clicking \"Tasterzustand abfragen\" put ${received:- nothing} on the line, not AA 58"

        # Uninstalling while it runs is refused, and takes nothing. Run in place (_?=, last and
        # unquoted as /D=), the uninstaller is done when it returns.
        read -ra words <<<"_?=$folder"
        "$WINE" "$uninstaller" /S "${words[@]}" || true
        for name in "${expected[@]}" Uninstall.exe; do
            [ -f "$folder_unix/$name" ] || fail "uninstalling while the program runs took $name"
        done
        [ -f "$shortcut_unix" ] || fail "uninstalling while the program runs took $SHORTCUT"
        [ -n "$(registry_values "HKLM\\$UNINSTALL_KEY")" ] ||
            fail "uninstalling while the program runs took it out of Add/Remove Programs"

        # Closed as the user closes it: WM_CLOSE to its window.
        "$WINE" taskkill /im "$PROGRAM" >/dev/null 2>&1 || true
        await_wine
    else
        fail "the window \"$TITLE\" did not appear within ${window_limit_s} s of starting $SHORTCUT"
        stop_wine
    fi
fi

# The board started on its own, as a user may start it: uninstalling while it runs is refused
# too, and takes nothing, not even the tool beside it.
if [ -n "${BOARD_PROGRAM:-}" ]; then
    "$WINE" "$folder\\$BOARD_PROGRAM" --headless >"$work/own-board" 2>&1 &
    pids+=($!)
    until_true "$board_limit_s" grep -q '^Virtuelle Platine an ' "$work/own-board" ||
        die "the installed $BOARD_PROGRAM did not start: $(cat "$work/own-board")"
    read -ra words <<<"_?=$folder"
    "$WINE" "$uninstaller" /S "${words[@]}" || true
    for name in "${expected[@]}" Uninstall.exe; do
        [ -f "$folder_unix/$name" ] || fail "uninstalling while the board runs took $name"
    done
    [ -n "$(registry_values "HKLM\\$UNINSTALL_KEY")" ] ||
        fail "uninstalling while the board runs took it out of Add/Remove Programs"
    "$WINE" taskkill /f /im "$BOARD_PROGRAM" >/dev/null 2>&1 || true
    await_wine
fi

# --- Uninstall, as Add/Remove Programs would ---

"$WINE" "$uninstaller" /S || true
# The uninstaller copies itself to the temp folder, starts the copy and returns at once.
await_wine

snapshot "$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/left"; then
    fail "the prefix is not as before (- gone, + left behind):"$'\n'"$(grep '^[-+][^-+]' "$work/left")"
fi
if [ -n "$beside" ] && [ ! -f "$folder_unix/$beside" ]; then
    fail "$beside, which was in $folder before, is gone"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed into $folder${PROGRAM:+, started $PROGRAM}, uninstalled; nothing left behind"
