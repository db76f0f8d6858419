#!/usr/bin/env bash
# Installs everything the project needs to build, test and fly, on a fresh Debian 12 machine as root.
# Idempotent: packages already present are skipped quickly. Quiet: the package manager's output goes
# to out/install-deps.log, and only its errors are shown.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/quiet.sh"

packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenal-dev libcairo2-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  sphinxtrain pocketsphinx  # voice enrolment: bw, mllr_solve; pocketsphinx_mdef_convert
  espeak-ng libespeak-ng-dev sox libsndfile1-dev libisal-dev
  libpulse-dev libasound2-dev pulseaudio pulseaudio-utils libspeexdsp-dev libwebrtc-audio-processing-dev
  flite festival festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts  # the speech benchmark's voices
  fontconfig fonts-dejavu-core
  clang libclang-rt-14-dev
  libboost-dev chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  log=$root/out/install-deps.log
  mkdir -p "$root/out" && : >"$log"
  quiet_step "$log" "install-deps: updating the package lists" apt-get update
  quiet_step "$log" "install-deps: installing ${missing[*]}" \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
