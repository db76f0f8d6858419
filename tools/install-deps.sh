#!/usr/bin/env bash
# Installs everything the project needs to build, test and fly, on a fresh Debian 12 machine as root.
# Idempotent: packages already present are skipped quickly.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenal-dev libcairo2-dev libcurl4-openssl-dev libssl-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  espeak-ng libespeak-ng-dev sox
  libpulse-dev libasound2-dev pulseaudio pulseaudio-utils libspeexdsp-dev
  fontconfig fonts-dejavu-core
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
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
