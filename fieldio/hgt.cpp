// SRTM height tiles (".hgt"): 1201 x 1201 (3 arc-seconds) or 3601 x 3601
// (1 arc-second) signed 16-bit big-endian heights in metres, the
// northernmost row first, with no header: a tile is known by its name or its
// length. -32768 marks a void, which takes the lowest valid sample's value.
#include <cerrno>
#include <cstring>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

constexpr std::uint32_t tile_sides[] = {1201, 3601};
constexpr double void_height = -32768;

}  // namespace

// Goes by length alone: 2 bytes a sample give 2 * 1201 * 1201 = 2884802 or 2 * 3601 * 3601 =
// 25934402, and no content is looked at.
bool is_hgt_length(std::uint64_t bytes) {
    for (const std::uint32_t side : tile_sides)
        if (bytes == 2 * std::uint64_t{side} * side) return true;
    return false;
}

int read_hgt_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options) {
    // Counted from the current position, so the stream must stand at the tile's first byte. An
    // unknown length comes back as UINT64_MAX, matches neither side and is refused below.
    const std::uint64_t bytes = bytes_left(file);
    std::uint32_t side = 0;
    for (const std::uint32_t s : tile_sides)
        if (bytes == 2 * std::uint64_t{s} * s) side = s;
    if (side == 0)
        fail("SRTM tile %s holds %llu bytes; a tile holds 2884802 (1201 x 1201) or 25934402 (3601 x 3601)\n", name,
             static_cast<unsigned long long>(bytes));
    const std::uint64_t samples = std::uint64_t{side} * side;
    if (!allocate_samples(field, samples)) fail_heightfield_allocation(samples);
    // One row's bytes, reused for each row: 2402 or 7202.
    std::vector<unsigned char> row(2 * std::size_t{side});
    for (std::uint32_t y = 0; y < side; ++y) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size())
            fail_short_read(file, "Trouble reading data from file.\n", "the tile ends early");
        float* out = field.data() + std::size_t{y} * side;
        // The high byte comes first, and the cast to 16 bits restores the sign: FF FE makes 65534,
        // then -2. 80 00 becomes -32768, which float holds exactly, so the void comparison can
        // match it.
        for (std::uint32_t x = 0; x < side; ++x)
            out[x] = static_cast<float>(static_cast<std::int16_t>(row[2 * x] << 8 | row[2 * x + 1]));
    }
    // Set only once every row is in, so a failed read leaves the caller's sizes untouched.
    xsize = ysize = side;
    say(line_kind::report, "SRTM tile %s: [%u x %u] 16-bit heights\n", name, side, side);
    // Here voids are marked instead of filled, and the warning below is skipped.
    if (options.keep_nodata) {
        mark_nodata(field, void_height);
        return 0;
    }
    const filled_nodata filled = fill_nodata_samples(field, void_height);
    if (filled.count > 0)
        say(line_kind::error, "Warning: SRTM tile %s: %llu voids (-32768); they take the lowest valid sample, %s\n",
            name, static_cast<unsigned long long>(filled.count), shortest_text(filled.lowest).c_str());
    return 0;
}

// Opens by name and reads with default options; a caller with its own options or an open stream
// uses read_hgt_from.
int read_hgt(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] {
        input_stream file = open_input(name);
        if (!file) fail("Could not open SRTM tile %s: %s\n", name, std::strerror(errno));
        return read_hgt_from(file.get(), field, xsize, ysize, name, read_options{});
    });
}

}  // namespace zeb
