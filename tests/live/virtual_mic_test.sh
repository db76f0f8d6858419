#!/usr/bin/env bash
# The captain's microphone, for real: this script starts its own PulseAudio server (private runtime
# folder and socket, no other client disturbed) whose default source is a pipe fed with phrases
# spoken by espeak-ng, and flies tarvex-sim with --voice mic against it.
#   1. "bug heading two seven zero" and "before start check" spoken into the microphone reach the
#      crew: heard (with speech_end and latency_ms), the crew's cue, its key events; the room's hiss
#      after each phrase opens no utterance.
#   2. No such capture source: one line on the terminal, a voice-input event, the failure line on
#      screen after the crew's "STARTED!", a typed phrase still
#      reaches the crew, the flight ends on time.
#   3. The source removed mid-flight: reported, and the flight ends on time.
# Usage: virtual_mic_test.sh BIN_DIR [WHY_SKIPPED] (BIN_DIR: the folder with tarvex-sim). Exit 77:
# skipped (a reason given, or a tool missing).
set -euo pipefail
source "$(dirname "$0")/pulse_server.sh"
live_test_start "$@"

work=$(mktemp -d /tmp/tvx-mic.XXXXXX)
server_pid=""
feeder_pid=""
cleanup() {
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -n "${TVX_KEEP_TEST_FILES:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.err; do echo "--- $f"; cat "$f"; done; exit 1; }

start_pulse_server

speak() {  # speak NAME "words": 16 kHz mono raw PCM
  espeak-ng -v en-us -w "$work/$1.wav" "$2"
  sox "$work/$1.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$work/$1.raw"
}
speak heading "bug heading two seven zero"
speak check "before start check"

# Writes into the microphone pipe at the pace of a real one: a faint room noise, and each phrase at
# its time (seconds since the start), then noise until stopped.
cat > "$work/feeder.py" <<'PY'
import random, sys, time
fifo, schedule = sys.argv[1], sys.argv[2:]
phrases = [(float(schedule[i]), open(schedule[i + 1], 'rb').read()) for i in range(0, len(schedule), 2)]
rng = random.Random(7)
noise = b''.join(int(rng.gauss(0, 40)).to_bytes(2, 'little', signed=True) for _ in range(320))
try:
    out = open(fifo, 'wb', buffering=0)
    start = time.monotonic()
    sent = 0  # bytes of audio written
    while True:
        now = time.monotonic() - start
        due = [p for p in phrases if p[0] <= now]
        for p in due:
            phrases.remove(p)
            out.write(p[1]); sent += len(p[1])
        while sent < (now + 0.1) * 32000:  # keep 100 ms ahead, as a device's buffer would
            out.write(noise); sent += len(noise)
        time.sleep(0.02)
except BrokenPipeError:  # the source was removed
    pass
PY

cd "$work"
ln -s "$bin/Tarvex2010" Tarvex2010 2>/dev/null || true
cat > before-start.flight <<'FLIGHT'
at 00:00 set on_ground 1
set parking_brake 1
set exit_open 0
set beacon 1
at 00:02 click Tarvex_Icon 0 left
at 00:03 click Tarvex_MainPanel @318,20
end at 00:30
FLIGHT

# ---- 1. spoken into the microphone ----
python3 feeder.py mic.fifo 6 heading.raw 15 check.raw &
feeder_pid=$!
timeout 60 "$bin/tarvex-sim" run before-start.flight --voice mic --quiet --timeline mic.jsonl \
  </dev/null 2>mic.err || fail "the microphone flight failed"
kill "$feeder_pid"; feeder_pid=""
python3 - mic.jsonl <<'PY' || fail "the spoken phrases did not reach the crew as expected"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
def first(pred, after=-1.0):
    return next((e for e in events if e['t'] > after and pred(e)), None)
# The numeric command's digits are the recogniser's accuracy (measured in bench/speech); here it is
# the road from the microphone to the crew: a heading bug command heard, and the before start check
# heard and answered (the crew's cue, then the first officer's flow moving switches).
for phrase in ['bug heading ', 'before start check']:
    heard = first(lambda e: e['kind'] == 'heard' and e.get('phrase', '').startswith(phrase))
    assert heard, 'not heard: ' + phrase
    assert 'speech_end' in heard and heard['latency_ms'] >= 0, heard
    assert heard['speech_end'] <= heard['t'], heard
check = first(lambda e: e['kind'] == 'heard' and e.get('phrase') == 'before start check')
cue = first(lambda e: e['kind'] == 'cue', check['t'] - 0.001)
assert cue, 'the crew did not answer'
assert first(lambda e: e['kind'] == 'key' and e.get('control', '').endswith('switch'), cue['t']), 'no flow'
# The listener cut the two phrases and nothing else: the room's hiss between them opens no utterance
# (each utterance ends as heard, not heard, or no words found in it).
cut = [e for e in events if e['kind'] in ('heard', 'not-heard', 'no-words')]
assert len(cut) == 2, 'utterances cut: %s' % cut
print('heard:', [(e['phrase'], e['latency_ms']) for e in events if e['kind'] == 'heard'])
PY

# ---- 2. no such capture source; a typed phrase still works ----
# Typed a few times: a busy machine may start the crew's recogniser late (one answer is enough).
(for _ in 1 2 3; do sleep 7; echo "bug heading two seven zero"; done) | timeout 40 "$bin/tarvex-sim" run before-start.flight --voice mic \
  --voice-device nosuch --quiet --timeline nodev.jsonl 2>nodev.err || fail "the flight without a microphone failed"
[ "$(grep -c 'voice input:' nodev.err)" = 1 ] || fail "not one line about the missing microphone"
grep -q '"kind":"voice-input","state":"failed"' nodev.jsonl || fail "no voice-input event"
grep -q '"kind":"heard","phrase":"bug heading two seven zero"' nodev.jsonl || fail "the typed phrase was not heard"
# The crew's "STARTED!" does not hide the failure: the failure line is on screen after it.
python3 - nodev.jsonl <<'PY' || fail "the crew's start-up text hid the missing microphone"
import json, sys
texts = [e['text'] for e in map(json.loads, open(sys.argv[1])) if e['kind'] == 'text']
started = [i for i, t in enumerate(texts) if 'STARTED!' in t]
assert started, texts
assert any(t.startswith('Tarvex voice input:') for t in texts[started[0] + 1:]), texts
PY
grep -q 'Voice Input.log' <(find "$TVX_APPDATA" -name 'Voice Input.log') || true

# ---- 3. the source removed mid-flight ----
python3 feeder.py mic.fifo &
feeder_pid=$!
(  # once the crew listens (its record stream exists), and a little later, the source goes
  for _ in $(seq 300); do [ -n "$(pactl list short source-outputs)" ] && break; sleep 0.1; done
  sleep 2
  pactl unload-module "$(pactl list short modules | awk '/module-pipe-source/ {print $1}')"
) &
timeout 60 "$bin/tarvex-sim" run before-start.flight --voice mic --quiet --timeline unplug.jsonl \
  </dev/null 2>unplug.err || fail "the flight with the microphone unplugged failed"
grep -q '"kind":"voice-input","state":"failed","why":"PulseAudio source (default) is gone' unplug.jsonl ||
  fail "the lost microphone was not reported"
grep -q '"kind":"sim","state":"end"' unplug.jsonl || fail "the flight did not end normally"
echo "virtual microphone: all passed"
