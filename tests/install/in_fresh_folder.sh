#!/usr/bin/env bash
# Empties FOLDER, then runs the command, so that nothing from an earlier run is taken for its
# output.
#   in_fresh_folder.sh FOLDER COMMAND [ARGUMENT]...
set -euo pipefail
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
exec "$@"
