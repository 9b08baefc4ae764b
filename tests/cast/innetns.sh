#!/bin/sh
# Runs a command in a network namespace of its own whose loopback carries multicast, so SSDP
# between the test, its renderers and its servers never reaches the machine's own network.
# PulseAudio's unix socket still works across the namespace.
exec unshare -n sh -c '
  ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo || exit 1
  export ZUNO_CAST_NETNS=1
  exec "$@"' sh "$@"
