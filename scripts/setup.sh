#!/usr/bin/env bash
# Installs the Debian packages zeb needs to build (scripts/packages-build.txt)
# and any named as arguments, when one is missing, then configures and builds
# zeb in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < scripts/packages-build.txt
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
