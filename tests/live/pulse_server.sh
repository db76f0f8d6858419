# Sourced by the live microphone tests. live_test_start: below. start_pulse_server: a PulseAudio server of the test's own
# (private runtime folder and socket in $work, no other client disturbed) whose default source
# "captain" is the pipe $work/mic.fifo (16 kHz mono s16le) and default sink a null "cockpit"; sets
# server_pid and the environment its clients use (TVX_APPDATA too). Needs $work and fail.
# The live tests' common start: BIN_DIR (the folder with tarvex-sim) made absolute in $bin; the test
# is skipped (exit 77) when a reason is given or one of the tools it needs is missing.
live_test_start() {
  bin=$(cd "$1" && pwd)
  [ -n "${2:-}" ] && { echo "skipped: $2"; exit 77; }
  for tool in pulseaudio pactl espeak-ng sox python3; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
  done
}

start_pulse_server() {
  export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_STATE_PATH=$work/state
  export PULSE_SERVER=unix:$work/native TVX_APPDATA=$work/appdata
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$PULSE_STATE_PATH" "$TVX_APPDATA"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=cockpit
load-module module-pipe-source source_name=captain file=$work/mic.fifo format=s16le rate=16000 channels=1
set-default-source captain
set-default-sink cockpit
PA
  # As root the server needs --system=no; it never exits by itself while the test runs.
  pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$work/server.pa" --system=no --use-pid-file=no \
    --disallow-module-loading=no --log-target=file:"$work/pulse.log" &
  server_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start: $(cat "$work/pulse.log")"
}
