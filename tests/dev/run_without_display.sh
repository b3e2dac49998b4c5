#!/usr/bin/env bash
# ./dev run with no display says so at once, in the programs' own words, and ends with 1 before
# it installs or builds anything. Its PATH holds bash and dirname only: had it gone on, its
# first step (looking for packages) would fail with other words.
#   run_without_display.sh DEV
set -euo pipefail
dev=$1
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
for tool in bash dirname; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$tools" \
    "$dev" run >"$tools/out" 2>"$tools/err" </dev/null || status=$?
expected="Keine grafische Oberfläche gefunden: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt."
failed=0
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; failed=1; }
[ "$(cat "$tools/err")" = "$expected" ] ||
    { echo "FAIL: standard error is not the one line:"; cat "$tools/err"; failed=1; }
[ ! -s "$tools/out" ] || { echo "FAIL: standard output:"; cat "$tools/out"; failed=1; }
exit "$failed"
