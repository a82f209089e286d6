#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so a
# test that needs the platform's fixed ports (chat 2211, web 8880, media 1935)
# can run beside others that need the same ports.
exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
