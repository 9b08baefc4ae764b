# Sourced by test.sh (and usable by hand: `source scripts/test-services.sh; services_start`).
# Starts the real parts the tests use, each bound to this machine only, and exports where they
# are. Everything lives in a scratch folder $ZUNO_TEST_ROOT and stops with services_stop.
#
# Exports: HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME (scratch), DISPLAY (Xvfb), PULSE_SERVER
# (PulseAudio with the null sink "radio_null" as default output), DBUS_SESSION_BUS_ADDRESS,
# ZUNO_TEST_ROOT, ZUNO_TEST_SERVICES=1.

_zuno_pids=()

_zuno_wait_for() {  # _zuno_wait_for SECONDS COMMAND...: polls until COMMAND succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then echo "test services: timed out waiting for: $*" >&2; return 1; fi
    sleep 0.1
  done
}

_zuno_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

services_start() {
  export ZUNO_TEST_ROOT; ZUNO_TEST_ROOT=$(mktemp -d /tmp/zuno-test.XXXXXX)
  local T=$ZUNO_TEST_ROOT
  mkdir -p "$T/home" "$T/run" "$T/config" "$T/log"
  chmod 700 "$T/run"
  export HOME=$T/home XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config
  export GST_REGISTRY=$T/gst-registry.bin
  export ZUNO_TEST_SERVICES=1
  # The player looks for renderers on the loopback only: no test sends SSDP to a real network.
  export ZUNORADIO_CAST_INTERFACE=lo

  # Session bus, so Qt does not start one that outlives the run.
  eval "$(dbus-launch --sh-syntax)"
  _zuno_pids+=("$DBUS_SESSION_BUS_PID")
  export DBUS_SESSION_BUS_ADDRESS

  # X server without a window manager.
  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  # -noreset: an X server resets itself whenever its last client leaves, and a program that
  # connects during that reset is turned away ("could not connect to display"); tests come and go
  # on this display all the time.
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$T/log/xvfb.log" 2>&1 &
  _zuno_pids+=($!)
  export DISPLAY=":$display"
  _zuno_wait_for 10 xdpyinfo

  # PulseAudio as root with a null sink as the default output; ALSA "default" goes to it too.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$T/pulse.sock" \
    -L "module-null-sink sink_name=radio_null rate=44100 channels=2" >"$T/log/pulse.log" 2>&1 &
  _zuno_pids+=($!)
  export PULSE_SERVER=unix:$T/pulse.sock
  _zuno_wait_for 10 pactl info
  pactl set-default-sink radio_null
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"

  # Streaming servers for the playback tests are started by scripts/stream-services.sh.
  if [ -f "$(dirname "${BASH_SOURCE[0]}")/stream-services.sh" ]; then
    # shellcheck source=/dev/null
    source "$(dirname "${BASH_SOURCE[0]}")/stream-services.sh"
    stream_services_start
  fi
}

services_stop() {
  if declare -F stream_services_stop >/dev/null; then stream_services_stop; fi
  local pid
  for pid in "${_zuno_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_zuno_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  _zuno_pids=()
  [ -n "${ZUNO_TEST_ROOT:-}" ] && rm -rf "$ZUNO_TEST_ROOT"
}
