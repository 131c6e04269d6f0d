#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB from a Release build, warnings not
# treated as errors, as packagers build), checks it with lintian, installs it
# with apt, runs the installed commands as the README does, and removes it
# again. Installing needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DZEB_WERROR=OFF -DZEB_STATIC_GD=OFF -DZEB_STATIC_CODECS=OFF \
  -DZEB_TESTS=OFF -DZEB_BENCHMARKS=OFF
cmake --build build-package -j"$(nproc)"
rm -f build-package/zeb_*.deb
(cd build-package && cpack -G DEB)
deb="$(ls build-package/zeb_*_*.deb)"
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# gd is linked as a shared library, so the package needs no Built-Using and
# names gd among its dependencies.
dpkg-deb -f "$deb" Depends | grep -q 'libgd3' || { echo "the package does not depend on libgd3"; exit 1; }
# libmatio is loaded when a MAT version 5 file is read, so it is named too.
dpkg-deb -f "$deb" Depends | grep -q 'libmatio' || { echo "the package does not depend on libmatio"; exit 1; }

# Errors fail the run; warnings are listed (and explained in the README).
lintian --fail-on error --tag-display-limit 0 "$deb"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y "./$deb"
trap '$sudo apt-get remove -y zeb' EXIT
scratch="$(mktemp -d)"
cp examples/ripples.pgm "$scratch/"
(
  cd "$scratch"
  [ "$(command -v zeb)" = /usr/bin/zeb ]
  zeb --version
  zeb ripples.pgm ripples.inc 1 1.3 3 96 48
  [ "$(wc -l < ripples.inc)" -eq $((1 + 2 * 96 * 48)) ]
  fieldconv ripples.pgm ripples.png
  zeb --quiet --bore 0.5 ripples.png pin.stl 1 1.3 3 96 48
  man -w zeb
  man -w fieldconv
  ldd /usr/bin/zeb | grep -q 'libgd\.so' || { echo "zeb does not load the shared libgd"; exit 1; }
  # Completion for both commands, as bash-completion loads it.
  [ -f /usr/share/bash-completion/completions/zeb ] && [ -f /usr/share/bash-completion/completions/fieldconv ]
  zeb ripples.pgm - 1 1.3 3 96 48 2>/dev/null | cmp - ripples.inc
  # A MAT version 5 file, through the library loaded at run time.
  zeb "$OLDPWD/tests/data/mat5/double-zlib-scipy.mat" m.raw 1 2 1 4 3 | grep -q "MAT file .*: \[4 x 3\] double topo"
  pkg-config --exists zeb-fieldio
)
rm -rf "$scratch"
echo "package works"
