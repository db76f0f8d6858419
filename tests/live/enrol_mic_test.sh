#!/usr/bin/env bash
# Enrolment from the microphone, for real: this script starts its own PulseAudio server (private
# runtime folder and socket) whose default source is a pipe, and runs `tarvex-sim enrol --phrases 3`
# against it. A reader (python) watches the prompts on enrol's output and speaks each phrase shown
# (espeak-ng) into the pipe, at the pace of a real microphone, with a faint room noise between.
#   - every prompt is read once and accepted (the flying path's conditioning and cutting);
#   - enrolment ends with both accuracies, saves the profile, and keeps the readings as --from-wav
#     reads them.
# Usage: enrol_mic_test.sh BIN_DIR [WHY_SKIPPED]. Exit 77: skipped (a reason given, or a tool missing).
set -euo pipefail
source "$(dirname "$0")/pulse_server.sh"
live_test_start "$@"
[ -x /usr/lib/sphinxtrain/bw ] || { echo "skipped: no sphinxtrain"; exit 77; }

work=$(mktemp -d /tmp/tvx-enrol-mic.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -n "${TVX_KEEP_TEST_FILES:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

start_pulse_server

# The captain: runs enrol, and reads each phrase it shows into the microphone half a second later.
cat > "$work/captain.py" <<'PY'
import random, re, subprocess, sys, threading, time
fifo, work, command = sys.argv[1], sys.argv[2], sys.argv[3:]
rng = random.Random(7)
noise = b''.join(int(rng.gauss(0, 40)).to_bytes(2, 'little', signed=True) for _ in range(320))
queue, lock, done = [], threading.Lock(), threading.Event()

def speech(words):
    wav, raw = f'{work}/say.wav', f'{work}/say.raw'
    subprocess.run(['espeak-ng', '-v', 'en-us', '-w', wav, words], check=True)
    subprocess.run(['sox', wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw', raw],
                   check=True)
    return open(raw, 'rb').read()

def microphone():  # a device's pace: 100 ms ahead of the clock, noise when nobody speaks
    try:
        out = open(fifo, 'wb', buffering=0)
        start, sent = time.monotonic(), 0
        while not done.is_set():
            now = time.monotonic() - start
            while sent < (now + 0.1) * 32000:
                with lock:
                    chunk = queue.pop(0) if queue else noise
                out.write(chunk); sent += len(chunk)
            time.sleep(0.02)
    except BrokenPipeError:
        pass

threading.Thread(target=microphone, daemon=True).start()
enrol = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
with open(f'{work}/enrol.out', 'w') as log:
    for line in enrol.stdout:
        log.write(line); log.flush()
        said = re.search(r'say: "([^"]+)"', line)
        if said:
            audio = speech(said.group(1))
            time.sleep(0.5)
            with lock:  # in 20 ms pieces, so the pace stays a microphone's
                queue.extend(audio[i:i + 640] for i in range(0, len(audio), 640))
done.set()
sys.exit(enrol.wait())
PY

cd "$work"
ln -s "$bin/Tarvex2010" Tarvex2010 2>/dev/null || true
timeout 150 python3 captain.py mic.fifo "$work" "$bin/tarvex-sim" enrol --phrases 3 --keep-wav "$work/kept" \
  2>enrol.err || fail "enrol from the microphone failed"
[ "$(grep -c 'say: ' enrol.out)" = 6 ] || fail "not six prompts, each read once"
grep -q 'once more' enrol.out && fail "a reading was asked again"
grep -qE 'without your profile [0-9]+ %, with it [0-9]+ % \(3 phrases\)' enrol.out || fail "no before and after"
grep -q 'Voice profile saved' enrol.out || fail "no profile saved"
[ -s "$TVX_APPDATA/Tarvex2010/Voice Profiles/default.profile" ] || fail "the profile is not in its folder"
[ "$(grep -c '^enrol ' kept/prompts.txt)" = 3 ] && [ "$(grep -c '^check ' kept/prompts.txt)" = 3 ] ||
  fail "the kept readings are not laid out for --from-wav"
echo "enrolment from the virtual microphone: all passed"
