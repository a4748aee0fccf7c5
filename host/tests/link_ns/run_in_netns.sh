#!/bin/sh
# Runs a test program inside a network namespace of its own with only loopback up: the tempo-link
# library multicasts, and peers on loopback still find each other. Fails when the namespace cannot
# be made; never runs the program on the machine's own interfaces.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
