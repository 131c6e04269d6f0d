#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as a user would: the
# commands, the man pages, and the library from a program of its own.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zeb bin/fieldconv lib/libfieldio.a lib/libcolour.a include/zeb/fieldio/fieldio.h \
         include/zeb/colour/tga_rgb.h include/zeb/colour/hls.h share/man/man1/zeb.1 share/man/man1/fieldconv.1; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done

# The man pages format without warnings.
for page in zeb fieldconv; do
  warnings="$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)"
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done

cat >"$prefix/use.cpp" <<'CPP'
#include <cstdio>
#include <fieldio/fieldio.h>
#include <colour/hls.h>
int main() {
    heightfield field = {0.0f, 0.5f, 1.0f, 0.25f};
    if (save_by_extension(field, 2, 2, "use.mat") != 0) return 1;
    heightfield back;
    std::uint32_t xsize = 0, ysize = 0;
    if (load_by_extension(back, xsize, ysize, "use.mat") != 0 || back != field) return 2;
    double h = 0, s = 0, l = 0;
    rgb_to_hls(0, 1, 0, &h, &s, &l);
    std::printf("%ux%u %.4f\n", xsize, ysize, h);
    return 0;
}
CPP
cd "$prefix"
g++ -std=c++20 -I include/zeb use.cpp -L lib -lfieldio -lcolour -lgd -lspng -o use
output="$(./use)"
[ "$(echo "$output" | tail -1)" = "2x2 0.3333" ] || { echo "unexpected output: $output"; exit 1; }
[ "$("$prefix/bin/zeb" 2>&1 | head -1)" = "zeb: An HF -> Cylindrical HF converter v0.1b" ]
echo "install works"
