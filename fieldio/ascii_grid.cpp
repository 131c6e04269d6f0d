// ESRI ASCII grids (Arc/Info ASCII, GDAL's AAIGrid, ".asc"): a header of
// keyword and value lines (ncols, nrows, xllcorner or xllcenter, yllcorner or
// yllcenter, cellsize or dx and dy, and an optional NODATA_value, in any
// letter case), then nrows rows of ncols numbers, the northernmost first.
// Values are kept as stored (metres, say); no-data samples take the lowest
// valid sample's value, with a warning that counts them.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// Only `a` is folded, so `b` must be given in lower case. `b` must also end exactly at `length`:
// "NCOLS" matches "ncols", but "nrow" does not match "nrows", as b[4] is still 's'.
bool same_word(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return b[length] == '\0';
}

// The next blank-separated word of `text` from `at`: its start and length.
bool next_word(const std::string& text, std::size_t& at, std::size_t& start, std::size_t& length) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size()) return false;
    start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    length = at - start;
    return true;
}

// The counts start at -1, so a header without ncols or nrows fails the same check as one that
// gives 0. The cell size stays text because it is only reported, never computed with.
struct grid_header {
    long long columns = -1, rows = -1;
    bool has_nodata = false;
    double nodata = 0;
    std::string cell_size;
};

// Lower case, as same_word needs. The first word that is not in this list ends the header.
constexpr const char* header_keys[] = {"ncols",     "nrows",    "xllcorner", "yllcorner", "xllcenter",
                                       "yllcenter", "cellsize", "dx",        "dy",        "nodata_value"};

bool is_header_key(const char* word, std::size_t length) {
    for (const char* key : header_keys)
        if (same_word(word, key, length)) return true;
    return false;
}

}  // namespace

bool is_ascii_grid(const unsigned char* head, std::size_t size) {
    std::size_t at = 0;
    while (at < size && std::isspace(head[at])) ++at;
    const auto* text = reinterpret_cast<const char*>(head + at);
    for (const char* key : {"ncols", "nrows"}) {
        const std::size_t length = std::strlen(key);
        // The strict comparison keeps head[at + length] inside the buffer, so a keyword that ends
        // right at the end of `head` is not recognised. The blank asked for after it turns away
        // longer words such as "ncols2".
        if (at + length < size && same_word(text, key, length) && std::isspace(head[at + length])) return true;
    }
    return false;
}

// Walks the whole text with one offset: header pairs in any order, a repeated key taking its last
// value, then the samples. Failures go through fail, so 0 is the only status returned.
int read_ascii_grid_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const read_options& options) {
    std::string text;
    if (!read_rest(file, text)) fail("Could not read ASCII grid %s: %s\n", name, std::strerror(errno));
    grid_header header;
    std::size_t at = 0, start = 0, length = 0;
    // Keyword and value pairs, up to the first number of the raster.
    for (std::size_t before = at; next_word(text, at, start, length); before = at) {
        if (!is_header_key(text.data() + start, length)) {
            // next_word has already stepped past this word, which is the first sample; without
            // going back, the raster would lose it.
            at = before;
            break;
        }
        const std::string key(text, start, length);
        std::size_t value_start = 0, value_length = 0;
        if (!next_word(text, at, value_start, value_length))
            fail("ASCII grid %s: the header ends without a value for %s\n", name, key.c_str());
        const std::string value(text, value_start, value_length);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The whole word must be a number, so "10m" is refused. This holds for the corners, dx and
        // dy too, although their values are not kept.
        if (end == value.c_str() || *end != '\0')
            fail("ASCII grid %s: %s is %s, which is not a number\n", name, key.c_str(), printable(value).c_str());
        if (same_word(key.c_str(), "ncols", 5)) header.columns = static_cast<long long>(number);
        if (same_word(key.c_str(), "nrows", 5)) header.rows = static_cast<long long>(number);
        if (same_word(key.c_str(), "cellsize", 8)) header.cell_size = value;
        if (same_word(key.c_str(), "nodata_value", 12)) {
            header.has_nodata = true;
            header.nodata = number;
        }
    }
    if (header.columns < 1 || header.rows < 1 || header.columns > UINT32_MAX || header.rows > UINT32_MAX)
        fail("ASCII grid %s: the header needs ncols and nrows of at least 1\n", name);
    // Both counts are at most 2^32 - 1 here, so the product fits 64 bits. The + 1 in the size test
    // allows for a last value with no blank after it: "1 2 3" is 5 bytes, and 5 / 2 + 1 = 3.
    const std::uint64_t samples = static_cast<std::uint64_t>(header.columns) * static_cast<std::uint64_t>(header.rows);
    // Every value takes a byte and a blank at the least.
    if (samples > (text.size() - at) / 2 + 1)
        fail("ASCII grid %s claims %lld x %lld values, more than its %llu bytes can hold\n", name, header.columns,
             header.rows, static_cast<unsigned long long>(text.size()));
    if (!reserve_samples(field, samples)) fail_heightfield_allocation(samples);
    field.clear();
    const char* p = text.c_str() + at;
    // strtod skips line breaks like other blanks, so rows need not match lines. It stops with end
    // == p at text that is no number or at the terminating null, and the count check below reports
    // the shortage. Text after the last sample needed is ignored.
    while (field.size() < samples) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p) break;
        field.push_back(static_cast<float>(value));
        p = end;
    }
    if (field.size() < samples)
        fail("ASCII grid %s holds %llu values where its header claims %llu\n", name,
             static_cast<unsigned long long>(field.size()), static_cast<unsigned long long>(samples));
    xsize = static_cast<std::uint32_t>(header.columns);
    ysize = static_cast<std::uint32_t>(header.rows);
    say(line_kind::report, "ASCII grid %s: [%d x %d]%s%s\n", name, static_cast<int>(xsize), static_cast<int>(ysize),
        header.cell_size.empty() ? "" : ", cell size ", printable(header.cell_size).c_str());
    // With keep_nodata the samples are marked instead of filled, and no warning is printed. A
    // header without nodata_value takes neither branch, leaving the samples as read.
    if (header.has_nodata && options.keep_nodata) {
        mark_nodata(field, header.nodata);
    } else if (header.has_nodata) {
        const filled_nodata filled = fill_nodata_samples(field, header.nodata);
        if (filled.count > 0)
            say(line_kind::error,
                "Warning: ASCII grid %s: %llu samples hold the no-data value %s; they take the lowest valid sample, "
                "%s\n",
                name, static_cast<unsigned long long>(filled.count), shortest_text(header.nodata).c_str(),
                shortest_text(filled.lowest).c_str());
    }
    return 0;
}

}  // namespace zeb
