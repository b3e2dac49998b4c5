#!/usr/bin/env bash
# Every installed program has a manual page, English and German, that man renders without a
# warning.
#   check_man_pages.sh PREFIX
set -euo pipefail
prefix=$1
failed=0
programs=("$prefix"/bin/*)
[ -e "${programs[0]}" ] || { echo "FAIL: no programs in $prefix/bin" >&2; exit 1; }
for program in "${programs[@]}"; do
    name=$(basename "$program")
    for folder in man1 de/man1; do
        page=$prefix/share/man/$folder/$name.1.gz
        if [ ! -f "$page" ]; then
            echo "FAIL: $name has no page $page" >&2
            failed=1
            continue
        fi
        warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1) || warnings+=" (groff failed)"
        if [ -n "$warnings" ]; then
            echo "FAIL: $page: $warnings" >&2
            failed=1
        elif ! zcat "$page" | grep -q "^$name \\\\- "; then
            echo "FAIL: $page: its NAME line does not start with \"$name \\-\"" >&2
            failed=1
        else
            echo "ok: $page"
        fi
    done
done
exit "$failed"
