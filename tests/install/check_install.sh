#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as a user would: the
# commands, the man pages, and the libraries from a program of its own,
# built once with CMake's find_package and once with pkg-config.
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zeb bin/fieldconv lib/libfieldio.a lib/libcolour.a include/zeb/fieldio/fieldio.h \
         include/zeb/colour/tga_rgb.h include/zeb/colour/hls.h share/man/man1/zeb.1.gz share/man/man1/fieldconv.1.gz \
         lib/cmake/zeb/zebConfig.cmake lib/cmake/zeb/zebConfigVersion.cmake lib/pkgconfig/zeb-fieldio.pc \
         lib/pkgconfig/zeb-colour.pc share/doc/zeb/copyright share/doc/zeb/changelog.gz; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
# Only the public API is installed.
[ ! -e "$prefix/include/zeb/fieldio/report.h" ] || { echo "internal header installed"; exit 1; }
if grep -rqE 'fatal_error|max_heightfield_samples|open_file|report\.h' "$prefix/include"; then
  echo "installed headers declare internal helpers"; exit 1
fi

# The man pages format without warnings.
for page in zeb fieldconv; do
  warnings="$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done
[ "$("$prefix/bin/zeb" --version)" = "zeb $(sed -n 's/^project(zeb VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")" ]

# A consumer that loads a heightfield, then meets three failures, each of
# which must come back as a status after its message, with the program
# going on.
mkdir -p "$prefix/consumer"
cat >"$prefix/consumer/use.cpp" <<'CPP'
#include <cstdio>
#include <string>
#include <fieldio/fieldio.h>
#include <colour/hls.h>
// A program's own names beside the library's: the library's live in
// namespace zeb, so nothing collides.
struct heightfield {
    int own;
};
int read_png(const char*) { return 42; }
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    zeb::heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    if (zeb::load_by_extension(field, xsize, ysize, argv[1]) != 0) return 3;
    std::printf("loaded %ux%u\n", xsize, ysize);
    zeb::heightfield other;
    const int missing = zeb::load_by_extension(other, xsize, ysize, "missing.pgm");
    const int truncated = zeb::load_by_extension(other, xsize, ysize, "truncated.tga");
    const int unwritable = zeb::save_by_extension(field, 96, 48, "no-such-folder/out.png");
    double h = 0, s = 0, l = 0;
    zeb::rgb_to_hls(0, 1, 0, &h, &s, &l);
    const heightfield mine{read_png("x")};
    std::printf("statuses %d %d %d, going on: %.4f %d\n", missing, truncated, unwritable, h, mine.own - 42);
    // A sink of the program's own takes the library's lines.
    std::string captured;
    zeb::set_message_sink({[](void* into, zeb::line_kind, std::string_view text) {
                               static_cast<std::string*>(into)->append(text);
                           },
                           &captured});
    const int again = zeb::load_by_extension(other, xsize, ysize, "missing.pgm");
    zeb::set_message_sink({});
    std::printf("captured %d: %s", again, captured.c_str());
    return 0;
}
CPP
cat >"$prefix/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
find_package(zeb 0.2 CONFIG REQUIRED)
add_executable(use use.cpp)
target_compile_features(use PRIVATE cxx_std_20)
target_link_libraries(use PRIVATE zeb::fieldio zeb::colour)
CMAKE

check_consumer() {
  local program="$1" dir
  dir="$(mktemp -d -p "$prefix")"
  printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\30\0abc' >"$dir/truncated.tga"
  local output
  output="$(cd "$dir" && "$program" "$source_dir/examples/ripples.pgm" 2>"$dir/err")"
  [ "$output" = "$(printf '4608 elements read.\nloaded 96x48\nWriting PNG file...\nstatuses 1 1 1, going on: 0.3333 0\ncaptured 1: Could not open input file : No such file or directory')" ] ||
    { echo "unexpected output from $program: $output"; cat "$dir/err"; exit 1; }
  grep -q "Could not open input file" "$dir/err" && grep -q "truncated" "$dir/err" &&
    grep -q "Could not open output file" "$dir/err" || { echo "messages missing:"; cat "$dir/err"; exit 1; }
}

cmake -S "$prefix/consumer" -B "$prefix/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/consumer/build" >/dev/null
check_consumer "$prefix/consumer/build/use"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
g++ -std=c++20 "$prefix/consumer/use.cpp" -o "$prefix/consumer/use-pc" $(pkg-config --cflags --libs zeb-colour zeb-fieldio)
check_consumer "$prefix/consumer/use-pc"
echo "install works"
