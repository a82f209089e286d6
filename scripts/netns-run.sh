#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so a
# test that needs the platform's fixed ports (chat 2211, web 8880, media 1935)
# can run beside others that need the same ports.
# With --user first, in a user namespace of its own too (unshare -rn): no root
# needed, and the command is root over that network alone (traffic control).
if [ "$1" = "--user" ]; then
  shift
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
