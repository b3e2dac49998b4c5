#!/usr/bin/env bash
# The Debian package as built: its control fields, dependencies worked out by dpkg-shlibdeps,
# files only under /usr and owned by root, stripped programs, and a program whose RUNPATH
# reaches the port library where the package puts it.
#   check_package.sh FOLDER VERSION    FOLDER holds the one rs232board_*.deb that cpack made
set -euo pipefail
folder=$1 version=$2

debs=("$folder"/rs232board_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
    echo "FAIL: expected one rs232board_*.deb in $folder, found: ${debs[*]}" >&2
    exit 1
}
deb=${debs[0]}
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
    local value
    value=$(field "$1")
    [ "$value" = "$2" ] || fail "$1 is \"$value\", expected \"$2\""
}
expect_field Package rs232board
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Maintainer "rs232board developers <maintainers@rs232board.invalid>"
expect_field Section electronics
[ "$(basename "$deb")" = "rs232board_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb") is not Debian's package_version_architecture.deb"

# Worked out from the programs' own libraries, each with a version.
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    [[ ", $depends" == *", $library (>= "* ]] ||
        fail "Depends lacks a versioned $library: $depends"
done
description=$(field Description)
[ -n "$(head -n 1 <<<"$description")" ] && [ "$(wc -l <<<"$description")" -gt 1 ] ||
    fail "Description needs a summary line and a long description"
! grep -Eq '&[a-z]+;' <<<"$description" || fail "Description holds escaped text: $description"

listing=$(dpkg-deb --contents "$deb")
outside=$(awk '$6 !~ /^\.\/usr\// && $6 != "./"' <<<"$listing")
[ -z "$outside" ] || fail "files outside /usr: $outside"
not_root=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$not_root" ] || fail "files not owned by root: $not_root"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
program=$unpacked/usr/bin/rs232board
mapfile -t ports < <(find "$unpacked/usr/lib" -path '*/rs232board/Port.so')
[ ${#ports[@]} -eq 1 ] || fail "expected one Port.so in a private folder under /usr/lib: ${ports[*]}"
for file in "$program" "$unpacked/usr/bin/rs232board-sim" "${ports[@]}"; do
    [ -f "$file" ] || { fail "missing ${file#$unpacked}"; continue; }
    if readelf --section-headers "$file" | grep -q '\.debug_info'; then
        fail "${file#$unpacked} is not stripped"
    fi
done
# The licence where Debian looks for it, in its machine-readable form.
copyright=$unpacked/usr/share/doc/rs232board/copyright
if [ -f "$copyright" ]; then
    grep -q '^License: MIT$' "$copyright" && grep -q '^ Permission is hereby granted' "$copyright" ||
        fail "the copyright file does not carry the MIT licence"
else
    fail "missing /usr/share/doc/rs232board/copyright"
fi

if [ ${#ports[@]} -eq 1 ]; then
    # Every entry relative to the program (an empty one would be the working directory), and
    # one of them the port library's folder.
    port_folder=$(cd "$(dirname "${ports[0]}")" && pwd -P)
    runpath=$(readelf --dynamic "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    IFS=: read -r -a entries <<<"$runpath"
    reached=
    for entry in "${entries[@]}"; do
        case $entry in
        '$ORIGIN') relative=. ;;
        '$ORIGIN/'*) relative=${entry#'$ORIGIN/'} ;;
        *)
            fail "RUNPATH \"$runpath\" has the entry \"$entry\", not relative to the program"
            continue
            ;;
        esac
        [ "$(cd "$unpacked/usr/bin" && cd "$relative" 2>/dev/null && pwd -P)" = "$port_folder" ] &&
            reached=yes
    done
    [ -n "$reached" ] || fail "RUNPATH \"$runpath\" does not reach ${ports[0]#$unpacked}"
fi

[ "$failed" -eq 0 ] && echo "package $deb: fields, dependencies and layout as expected"
exit "$failed"
