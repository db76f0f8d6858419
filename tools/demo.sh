#!/usr/bin/env bash
# Builds everything (both gauge modules, the host, the audio engine and the voice bank, the flight
# report) and flies scenarios/gate-to-gate.flight in virtual time, printing the timeline.
#
#   bash tools/demo.sh [--realtime] [--voice text|espeak] [other tarvex-sim options]
#
# Options are passed to tarvex-sim (--hide key,tracker, for one, leaves out the busiest lines).
# TVX_DEMO_BUILD names the build folder (default build-demo, its own: the tests' folders are left
# alone), TVX_JOBS the build's parallel jobs. The build is quiet; its whole log is build-demo/build.log.
# Everything the flight leaves lands in out/:
#   timeline.txt        the printed timeline          timeline.jsonl   the same as JSON Lines
#   flight-report.html  the flight drawn              crew-audio.flac  the crew's voices, mixed
#   TarvexCVR.log       cockpit voice recorder log    TarvexSpeechEngine.log  recogniser start-up log
#   panels/             the crew panels at each 'snapshot' line
#   appdata/            the application-data folder the modules used (settings, logs)
#   pelmora.log         what the ground crew's player was told
# In virtual time the mix is rendered offline at TVX_AUDIO_RENDER_RATE Hz (default 11025) into FLAC
# (TVX_AUDIO_WAV=out/crew-audio.wav gives WAV). With --realtime the crew speaks on the default audio
# device instead (set TVX_AUDIO_OUTPUT=wave to record as well).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

realtime=0
for a in "$@"; do [ "$a" = --realtime ] && realtime=1; done

build=${TVX_DEMO_BUILD:-build-demo}
source tools/lib/quiet.sh
bash tools/install-deps.sh
mkdir -p "$build"
: >"$build/build.log"
quiet_step "$build/build.log" "demo: configure" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_SANITIZE= -DTVX_BUILD_TESTS=OFF \
        -DTVX_BUILD_BENCH=OFF
quiet_step "$build/build.log" "demo: build (log: $build/build.log)" cmake --build "$build" -j "${TVX_JOBS:-$(nproc)}"

flight=scenarios/gate-to-gate.flight
out=$root/out
rm -rf "$out/appdata" "$out/panels"
mkdir -p "$out/panels"
rm -f "$out"/timeline.* "$out/flight-report.html" "$out"/crew-audio.* "$out"/Tarvex*.log "$out/pelmora.log"

# The captain's saved settings, as a previous session would have left them: the US crew at the
# normal voice volume (without them the crew starts unaccented at volume 100, which clips the mix).
settings=$out/appdata/Tarvex2010/Versions/Zorazivod/SavedData
mkdir -p "$settings"
printf '[TarvexData]\nAccent=0\nVolume=3\nUSBDevice=0\n' > "$settings/TarvexData.ini"

export TVX_APPDATA=$out/appdata
export TVX_TRACKER_HOST=${TVX_TRACKER_HOST-}  # no position reports unless a tracker is named
if [ "$realtime" = 0 ]; then
  export TVX_AUDIO_OUTPUT=${TVX_AUDIO_OUTPUT:-wave}
  export TVX_AUDIO_RENDER_RATE=${TVX_AUDIO_RENDER_RATE:-11025}
fi
export TVX_AUDIO_WAV=${TVX_AUDIO_WAV:-$out/crew-audio.flac}
export PELMORA_LOG=$out/pelmora.log

# tarvex-sim finds its simulator's folder (voice bank, player) beside itself.
status=0
"$build/bin/tarvex-sim" run "$flight" --timeline "$out/timeline.jsonl" --panels "$out/panels" "$@" |
  tee "$out/timeline.txt" || status=$?
[ "$status" = 0 ] || { echo "demo: tarvex-sim failed (exit $status)" >&2; exit "$status"; }

cp "$TVX_APPDATA/Tarvex2010/Versions/Zorazivod/CVR/TarvexCVR.log" "$out/" 2>/dev/null || true
cp "$TVX_APPDATA/Tarvex2010/Speech Engine Log/TarvexSpeechEngine.log" "$out/" 2>/dev/null || true
"$build/bin/flight-report" "$out/timeline.jsonl" -o "$out/flight-report.html"

echo
echo "demo: the flight is in out/:"
for f in timeline.txt timeline.jsonl flight-report.html TarvexCVR.log TarvexSpeechEngine.log crew-audio.flac \
         crew-audio.wav pelmora.log panels; do
  [ -e "$out/$f" ] && printf '  %-24s %s\n' "$f" "$(du -sh "$out/$f" | cut -f1)"
done
echo "  open out/flight-report.html in a browser to see the flight"
