#!/bin/sh
# reply-time.sh [FIRMWARE_BUILD_DIR] - the firmware's reply time on the simulated 8051 (s51):
# machine cycles from the end of a query's last stop bit to the first start bit of its reply.
#
# The query (AA 58) comes from a file, so the run is the same every time. ucsim's UART sets RI at
# the end of a frame's stop bit and starts sending the start bit when SBUF is written, so the
# figure is the time from RI of the query's last byte to the firmware's write of SBUF. Three runs
# of the same program, each stopping at one moment:
#   1. the receive loop first finds RI set (the first byte, AA)
#   2. the firmware reads the second byte (58) from SBUF
#   3. the firmware writes the reply to SBUF
# The second byte follows the first on the line with no gap, so its RI comes one 10-bit frame
# (960 machine cycles at 9600 baud) after the first's.
set -eu
build=${1:-build-default/firmware}
hex=$build/board.hex
loop=$(awk '$NF == "_receive:" { print "0x" $1 }' "$build/board.rst")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\252\130' >"$work/query"

# Machine cycles (12 clocks each) at the stop the commands lead to.
cycles_at() {
    printf 'expression uart0_check_often=1\nset hw port[2] 0x5a\n%s\nrun\nstate\nquit\n' "$1" |
        timeout 60 s51 -t 51 -b -S "in=$work/query,out=$work/reply" -c - "$hex" 2>&1 |
        sed -n 's/^Total time since last reset=.*(\([0-9]*\) clks)$/\1/p' | tail -n 1 |
        awk '{ print $1 / 12 }'
}

first_ri=$(cycles_at "break $loop if RI")
second_read=$(cycles_at "break sfr r 0x99 2")
reply_write=$(cycles_at "break sfr w 0x99")
last_stop_bit=$((first_ri + 960))
echo "RI, first byte:           cycle $first_ri"
echo "end of the last stop bit: cycle $last_stop_bit"
echo "second byte read:         cycle $second_read"
echo "reply written, start bit: cycle $reply_write"
echo "reply time:               $((reply_write - last_stop_bit)) machine cycles"
