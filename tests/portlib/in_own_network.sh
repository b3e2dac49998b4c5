#!/bin/sh
# Runs a command in a network namespace of its own: only the loopback interface, brought up, and
# a second address on it, so that name lookups and connections are made for real yet nothing
# leaves the machine. getaddrinfo with AI_ADDRCONFIG, as the port library calls it, offers IPv4
# only where an IPv4 address other than loopback's is configured: hence the second address, one
# of those kept for documentation.
set -eu

if [ "${1-}" = --inside ]; then
    shift
    ip link set lo up
    ip address add 192.0.2.1/32 dev lo
    exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- "$0" --inside "$@"
fi
if ! unshare --user --map-root-user --net -- true 2>/dev/null; then
    echo "$0: this user may not create user namespaces, so the test cannot have a network" \
        "namespace of its own (unshare -r -n); run it as root or allow user namespaces" >&2
    exit 1
fi
exec unshare --user --map-root-user --net -- "$0" --inside "$@"
