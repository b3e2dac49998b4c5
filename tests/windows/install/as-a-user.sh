#!/usr/bin/env bash
# The installed programs as a user meets them: the virtual board's Start-menu entry opens the
# board and the tool beside it, and the user's table is worked through with real clicks and
# keys on the windows Wine shows (xdotool), each answer read back as another program reads
# windows (peek_windows, inside Wine): button texts, check boxes, the board's log, the message
# box, and the LEDs' colours on the screen.
#
# Usage: as-a-user.sh FOLDER   (where the programs are installed, a Windows path)
# From the environment (round-trip.sh's): WINE, DISPLAY, BOARD_SHORTCUT, PROGRAM, TITLE,
# BOARD_PROGRAM, BOARD_TITLE, PEEK_WINDOWS (a Windows program: see PeekWindows.cpp). Prints
# what failed and exits 1 when anything did.
set -euo pipefail

folder=$1
# Bounds, not waits: each poll below ends as soon as its condition holds.
start_limit_s=30
limit_s=10
# The LEDs as the form description colours them (clRed lit, clMaroon dark), as the screen shows
# them.
lit=FF0000
dark=800000
none=00000000 # eight boxes unticked

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "as-a-user: $*" >&2
    exit 1
}

coproc PEEK { exec "$WINE" "$PEEK_WINDOWS" 2>/dev/null; }
trap 'echo quit >&"${PEEK[1]}" 2>/dev/null || true; wait "$PEEK_PID" 2>/dev/null || true' EXIT
answer=''
peek() { # FIELD...: the answer, in $answer
    local IFS=$'\t'
    echo "$*" >&"${PEEK[1]}"
    IFS= read -r -t "$start_limit_s" answer <&"${PEEK[0]}" || die "peek_windows did not answer: $*"
    answer=${answer%$'\r'}
    [[ "$answer" != error* ]] || die "peek_windows: $*: $answer"
}
# Until peek's answer matches the pattern (a bash regular expression), within the bound; false,
# with the last answer in $answer, when the bound passes first.
until_answer() { # LIMIT_S PATTERN FIELD...
    local limit=$1 pattern=$2 started=$SECONDS
    shift 2
    until peek "$@" && [[ "$answer" =~ $pattern ]]; do
        [ $((SECONDS - started)) -lt "$limit" ] || return 1
        sleep 0.1
    done
}
expect() { # WHAT PATTERN FIELD...: fails with WHAT unless peek's answer comes to match
    local what=$1
    shift
    until_answer "$limit_s" "$@" || fail "$what (peek_windows $2: $answer)"
}

# Where a control is on the screen, by its window's title, class, text and number among its
# like; a control that is not there ends the run, since every step after would click beside it.
x=0 y=0 left=0
find_control() { # TITLE CLASS TEXT [N]
    until_answer "$limit_s" '^ok ' control "$@" || die "no $2 \"$3\" in \"$1\""
    local top right bottom
    read -r _ _ left top right bottom <<<"$answer"
    x=$(((left + right) / 2)) y=$(((top + bottom) / 2))
}
click() { # TITLE CLASS TEXT [N]
    find_control "$@"
    xdotool mousemove "$x" "$y" click 1
}
# The keyboard's input to a window, as Alt+Tab would give it: X's focus, and Wine's foreground
# window, which takes the keys. Without a window manager Wine does not follow X's focus by
# itself, so the foreground is asked for as a task switcher asks for it.
keys_to() { # TITLE KEY...
    local title=$1 window
    shift
    window=$(xdotool search --onlyvisible --name "^${title}\$" | head -n1)
    [ -n "$window" ] || die "no X window \"$title\""
    xdotool windowfocus "$window"
    peek activate "$title"
    until_answer "$limit_s" "^ok ${title}\$" foreground || die "\"$title\" did not take the keyboard"
    xdotool key "$@"
}
# The board's answers so far: its log's query lines.
queries=0
count_queries() {
    peek logged "$BOARD_TITLE" 'AA 58 → '
    queries=${answer#ok }
    queries=${queries%%$'\t'*}
}
query() { # WHAT: clicks "Tasterzustand abfragen", until the board has the query
    count_queries
    local before=$queries started=$SECONDS
    click "$TITLE" Button "Tasterzustand abfragen"
    until count_queries && [ "$queries" -gt "$before" ]; do
        if [ $((SECONDS - started)) -ge "$limit_s" ]; then
            fail "$1: the query did not reach the board"
            return
        fi
        sleep 0.1
    done
}

# --- Both windows from the board's entry, side by side ---

"$WINE" start "$BOARD_SHORTCUT" || true
declare -A pid
for window in "BOARD|$BOARD_TITLE|$BOARD_PROGRAM" "TOOL|$TITLE|$PROGRAM"; do
    IFS='|' read -r role title program <<<"$window"
    until_answer "$start_limit_s" '^ok ' window "$title" ||
        die "no window \"$title\" within $start_limit_s s of starting $BOARD_SHORTCUT"
    read -r _ _ class id _ <<<"${answer%%$'\t'*}"
    image=${answer#*$'\t'}
    [ "$class" = TForm ] || fail "\"$title\" is a window of the class $class, not a form of ours"
    # Windows' paths, as Windows compares them: without regard to case.
    [ "${image,,}" = "${folder,,}\\${program,,}" ] ||
        fail "\"$title\" is shown by $image, not by $folder\\$program"
    pid[$role]=$id
done
[ "${pid[BOARD]}" != "${pid[TOOL]}" ] || fail "the board and the tool are one process"

peek screen
read -r _ _ _ work_left work_top work_right work_bottom <<<"$answer"
# Where each window is, frame and caption included; false while they overlap or leave the work
# area.
beside() {
    local left top right bottom board_left board_top board_right board_bottom
    peek window "$TITLE"
    read -r _ _ _ _ left top right bottom <<<"${answer%%$'\t'*}"
    peek window "$BOARD_TITLE"
    read -r _ _ _ _ board_left board_top board_right board_bottom <<<"${answer%%$'\t'*}"
    placed="tool $left,$top-$right,$bottom; board $board_left,$board_top-$board_right,$board_bottom"
    [ "$board_right" -le "$left" ] || [ "$right" -le "$board_left" ] ||
        [ "$board_bottom" -le "$top" ] || [ "$bottom" -le "$board_top" ] || return 1
    local edges
    for edges in "$left $top $right $bottom" "$board_left $board_top $board_right $board_bottom"; do
        read -r left top right bottom <<<"$edges"
        [ "$left" -ge "$work_left" ] && [ "$top" -ge "$work_top" ] &&
            [ "$right" -le "$work_right" ] && [ "$bottom" -le "$work_bottom" ] || return 1
    done
}
placed=''
started=$SECONDS
until beside; do
    if [ $((SECONDS - started)) -ge "$limit_s" ]; then
        fail "the windows are not side by side within the work area $work_left,$work_top-$work_right,$work_bottom: $placed"
        break
    fi
    sleep 0.1
done

# --- The user's table ---

click "$TITLE" Button "COM öffnen"
expect "\"COM öffnen\" clicked: the button does not say \"COM schliessen\"" '^ok ' \
    control "$TITLE" Button "COM schliessen"

click "$TITLE" Button "P 0.3"
expect "P 0.3 ticked: the box is not ticked alone" '^ok 00010000$' checks "$TITLE" "P 0."
leds="P0.0=$dark P0.1=$dark P0.2=$dark P0.3=$lit P0.4=$dark P0.5=$dark P0.6=$dark P0.7=$dark"
expect "P 0.3 ticked: LED 3 is not lit alone" "^ok $leds\$" colours "$BOARD_TITLE" TShape
expect "P 0.3 ticked: the board's log has no frame AA 55 08" '^ok [1-9]' \
    logged "$BOARD_TITLE" "AA 55 08  Port 0 = 8"

# Nothing held: a query ticks nothing. It leaves the keyboard's focus on the query button.
query "nothing held"
expect "nothing held: the query ticks a box" "^ok $none\$" checks "$TITLE" "P 2."

# Push button 5 held with the mouse while the query is pressed with the keyboard.
find_control "$BOARD_TITLE" Button "P2.5"
xdotool mousemove "$x" "$y" mousedown 1
count_queries
held_before=$queries
keys_to "$TITLE" Return
expect "P2.5 held: the query does not tick P 2.5 alone" '^ok 00000100$' checks "$TITLE" "P 2."
xdotool mouseup 1
count_queries
[ "$queries" -gt "$held_before" ] || fail "P2.5 held: Enter on the query button did not query"

# Push button 2 latched: after the click it stays down, query after query.
find_control "$BOARD_TITLE" Button "P2.2"
button_left=$left
for n in 0 1 2 3 4 5 6 7; do # its own "rasten", below it
    find_control "$BOARD_TITLE" Button rasten "$n"
    [ "$left" -ne "$button_left" ] || break
done
[ "$left" -eq "$button_left" ] || die "no \"rasten\" below P2.2"
click "$BOARD_TITLE" Button rasten "$n"
expect "\"rasten\" of P2.2 clicked: it is not ticked alone" "^ok ${none:0:n}1${none:n+1}\$" \
    checks "$BOARD_TITLE" rasten
click "$BOARD_TITLE" Button "P2.2"
for time in first second; do
    query "P2.2 latched, the $time query"
    expect "P2.2 latched: the $time query does not tick P 2.2 alone" '^ok 00100000$' \
        checks "$TITLE" "P 2."
done

# The board silent: the query says so in a box.
click "$BOARD_TITLE" Button "Platine antwortet nicht"
click "$TITLE" Button "Tasterzustand abfragen"
expect "the board silent: no box \"Bitte Verbindung zum Controller überprüfen\"" \
    $'\tBitte Verbindung zum Controller überprüfen$' box "$TITLE"
expect "the board silent: its log does not say so" '^ok [1-9]' \
    logged "$BOARD_TITLE" "AA 58 → keine Antwort"
keys_to "Meldung !" Return
expect "Enter on the box: it stays" '^none$' box "$TITLE"

# --- The tool closed: the board goes with it ---

keys_to "$TITLE" alt+F4
expect "Alt+F4 on the tool: its window stays" '^none$' window "$TITLE"
expect "the tool closed: the board's window stays" '^none$' window "$BOARD_TITLE"
expect "the tool closed: the board's process runs on" '^ok 0$' alive "${pid[BOARD]}"
expect "Alt+F4 on the tool: its process runs on" '^ok 0$' alive "${pid[TOOL]}"

[ "$failures" -eq 0 ]
