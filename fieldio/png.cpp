// PNG heightfields through libspng. Reading takes every colour type and
// depth PNG has and scales samples into [0, 1]; writing makes a 16-bit
// greyscale, non-interlaced image. Heights are data, so gamma, colour
// profiles, transparency and text chunks play no part.
//
// The usual heightfield, a plain 8 or 16-bit grey image of the image
// chunks alone, is read through zlib here first (plain_grey_png): libspng
// undoes the row filters of such an image a byte at a time through memory,
// which made a filtered image a good deal slower to read than the same
// image unfiltered. Anything else, and anything that is not sound, is read again from
// the start by libspng, which then reports what is wrong in its words: the
// fast path takes no file that libspng would refuse.
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/formats.h"
#include "fieldio/processors.h"

namespace zeb {

namespace {

struct png_context_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using png_context = std::unique_ptr<spng_ctx, png_context_deleter>;

// Deflate codes a run of 258 bytes in no fewer than about two bits, so a
// compressed stream never inflates to more than 1032 times its size. The
// image data of a file of n bytes is therefore at most 1032 n bytes, and a
// header that claims more pixels than that is lying.
constexpr std::uint64_t max_deflate_ratio = 1032;

// Limits on what libspng buffers for chunks other than the image data:
// text, profiles and unknown chunks are skipped, never worth gigabytes.
constexpr std::size_t max_chunk_bytes = std::size_t{1} << 24;
constexpr std::size_t max_chunk_cache_bytes = std::size_t{1} << 26;

struct colour_type_entry {
    int code;
    int channels;
    const char* name;
};

constexpr colour_type_entry colour_types[] = {
    {SPNG_COLOR_TYPE_GRAYSCALE, 1, "grey"},       {SPNG_COLOR_TYPE_TRUECOLOR, 3, "RGB"},
    {SPNG_COLOR_TYPE_INDEXED, 1, "palette"},      {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 2, "grey+alpha"},
    {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, "RGBA"},
};

const colour_type_entry* colour_type_of(int code) {
    for (const colour_type_entry& entry : colour_types)
        if (entry.code == code) return &entry;
    return nullptr;
}

// Sample `index` of a row packed as PNG stores it: most significant bits
// first within a byte, two bytes most significant first at depth 16.
unsigned sample_at(const unsigned char* row, std::size_t index, int depth) {
    if (depth == 16) return static_cast<unsigned>(row[2 * index] << 8 | row[2 * index + 1]);
    if (depth == 8) return row[index];
    const std::size_t bit = index * static_cast<std::size_t>(depth);
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << depth) - 1u);
}

// What a pixel's alpha makes of its colour's value, both 0..1.
double with_alpha(double colour, double alpha, alpha_use use) {
    switch (use) {
        case alpha_use::height:
            return alpha;
        case alpha_use::over_white:
            return colour * alpha + (1.0 - alpha);
        case alpha_use::over_black:
            return colour * alpha;
        case alpha_use::ignore:
            break;
    }
    return colour;
}

// The alpha a picture's rows held, for the warning on a logo read by its
// colour alone.
struct alpha_range {
    bool any = false;
    double low = 1.0, high = 0.0;
    void take(double alpha) {
        any = true;
        low = std::min(low, alpha);
        high = std::max(high, alpha);
    }
};

// One decoded row into heightfield samples. 8-bit grey, the usual
// heightfield, takes its samples from a table of the same values. The last
// channel of grey+alpha and RGBA rows is the alpha.
void convert_row(const unsigned char* row, const spng_ihdr& ihdr, int channels, const double* palette, float* out,
                 alpha_use use = alpha_use::ignore, alpha_range* alphas = nullptr) {
    const int depth = ihdr.bit_depth;
    if (depth == 8 && channels == 1 && ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
        static const auto levels = [] {
            std::array<float, 256> table{};
            for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<float>(v / 255.0);
            return table;
        }();
        for (std::uint32_t x = 0; x < ihdr.width; ++x) out[x] = levels[row[x]];
        return;
    }
    const double max_value = static_cast<double>((1u << depth) - 1u);
    const bool has_alpha = channels == 2 || channels == 4;
    for (std::uint32_t x = 0; x < ihdr.width; ++x) {
        const std::size_t first = static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
        double sample;
        if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
            sample = palette[sample_at(row, first, depth) & 0xffu];
        } else if (channels >= 3) {
            sample = luma(sample_at(row, first, depth) / max_value, sample_at(row, first + 1, depth) / max_value,
                          sample_at(row, first + 2, depth) / max_value);
        } else {
            sample = sample_at(row, first, depth) / max_value;
        }
        if (has_alpha) {
            const double alpha = sample_at(row, first + static_cast<std::size_t>(channels) - 1, depth) / max_value;
            if (alphas != nullptr) alphas->take(alpha);
            sample = with_alpha(sample, alpha, use);
        }
        out[x] = static_cast<float>(sample);
    }
}

[[noreturn]] void fail_png(const char* name, int error) {
    fail("Could not read PNG file %s: %s\n", name, spng_strerror(error));
}

// The file after its signature, which the reader has already checked: the
// signature is handed to libspng from memory, so the stream is read once,
// from start to end, and may be a pipe.
struct png_source {
    FILE* file;
    const char* head = png_signature;
    std::size_t head_left = sizeof png_signature;
};

int read_source(spng_ctx*, void* user, void* destination, std::size_t length) {
    png_source& source = *static_cast<png_source*>(user);
    auto* out = static_cast<unsigned char*>(destination);
    const std::size_t from_head = std::min(length, source.head_left);
    std::memcpy(out, source.head, from_head);
    source.head += from_head;
    source.head_left -= from_head;
    const std::size_t wanted = length - from_head;
    if (wanted == 0) return 0;
    if (std::fread(out + from_head, 1, wanted, source.file) == wanted) return 0;
    return std::ferror(source.file) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// PNG's numbers: four bytes, most significant first.
std::uint32_t big_endian_32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The bytes of image data (IDAT chunks) in the stream, from just after the
// signature, found by reading each chunk's length and type and seeking past
// it; the position is put back. A chunk that runs past the end counts for
// what the stream holds of it.
std::uint64_t image_data_bytes(FILE* file) {
    const long start = std::ftell(file);
    // The size is taken once (UINT64_MAX where it is unknown): a stat for
    // each chunk cost more than the rest of the scan.
    std::uint64_t left = bytes_left(file), total = 0;
    unsigned char head[8];
    while (std::fread(head, 1, sizeof head, file) == sizeof head) {
        left -= std::min<std::uint64_t>(left, sizeof head);
        const std::uint64_t length = big_endian_32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0) total += std::min(length, left);
        if (std::memcmp(head + 4, "IEND", 4) == 0 || length + 4 > left) break;
        if (std::fseek(file, static_cast<long>(length + 4), SEEK_CUR) != 0) break;
        left -= length + 4;
    }
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return total;
}

// Refuses a header whose pixels its image data is too small to encode,
// before anything is reserved for them.
void check_claim(const spng_ihdr& ihdr, int channels, std::uint64_t data_bytes, const char* name) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(ihdr.width) * ihdr.height;  // below 2^62
    const std::uint64_t bits_per_pixel = static_cast<std::uint64_t>(channels) * ihdr.bit_depth;
    const std::uint64_t capped_bytes = std::min<std::uint64_t>(data_bytes, std::uint64_t{1} << 40);
    const std::uint64_t max_bits = capped_bytes * max_deflate_ratio * 8;
    if (pixels > max_bits / bits_per_pixel)
        fail("PNG file %s claims %u x %u pixels, more than its %llu bytes of image data can hold\n", name, ihdr.width,
             ihdr.height, static_cast<unsigned long long>(data_bytes));
}

std::vector<unsigned char> reserve_image(heightfield& field, std::size_t image_bytes, const spng_ihdr& ihdr,
                                         const char* name) {
    const std::uint64_t samples = static_cast<std::uint64_t>(ihdr.width) * ihdr.height;
    if (allocate_samples(field, samples)) {
        try {
            return std::vector<unsigned char>(image_bytes);
        } catch (const std::bad_alloc&) {
        }
    }
    fail("Could not allocate memory for PNG file %s (%u x %u pixels)\n", name, ihdr.width, ihdr.height);
}

// A palette image's samples are its entries' luma, as an RGB image's are,
// so that a grey palette in any order gives its greys; an index past the
// palette's end gives 0.
struct palette_luma {
    double values[256] = {};
};

palette_luma palette_of(spng_ctx* context, const spng_ihdr& ihdr) {
    palette_luma palette;
    spng_plte plte{};
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(context, &plte) == 0)
        for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i)
            palette.values[i] =
                luma(plte.entries[i].red / 255.0, plte.entries[i].green / 255.0, plte.entries[i].blue / 255.0);
    return palette;
}

// The fast path's own chunk reading: a chunk's length and type, then its
// data in parts whose CRC is summed as they come.
struct chunk_head {
    std::uint32_t length;
    char type[4];
};

// PNG limits a chunk's length to 2^31 - 1.
bool read_chunk_head(FILE* file, chunk_head& head) {
    unsigned char bytes[8];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    head.length = big_endian_32(bytes);
    std::memcpy(head.type, bytes + 4, 4);
    return head.length <= 0x7fffffffu;
}

bool is_type(const chunk_head& head, const char* type) { return std::memcmp(head.type, type, 4) == 0; }

// The CRC of a chunk's type and data, against the four bytes after them.
bool crc_matches(FILE* file, uLong crc) {
    unsigned char bytes[4];
    return std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes && big_endian_32(bytes) == crc;
}

uLong crc_of_type(const chunk_head& head) {
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.type), 4);
}

struct inflater {
    z_stream stream{};
    bool ready = inflateInit(&stream) == Z_OK;
    ~inflater() {
        if (ready) inflateEnd(&stream);
    }
};

// Undoes the row filters of PNG's filter method 0 for a row of `length`
// bytes, `bpp` a pixel, in place, given the row above it already undone
// (zeros above the first row); false for a filter type that method has
// not. The bytes to the left (a) and above-left (c) are carried from pixel
// to pixel in registers: read back from the row, each byte would wait for
// the store before it.
template <std::size_t bpp>
bool unfilter_row(unsigned filter, unsigned char* row, const unsigned char* above, std::size_t length) {
    unsigned a[bpp] = {}, c[bpp] = {};
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = 0; i < length; i += bpp)
                for (std::size_t k = 0; k < bpp; ++k)
                    row[i + k] = static_cast<unsigned char>(a[k] = (row[i + k] + a[k]) & 0xffu);
            return true;
        case 2:
            for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < length; i += bpp)
                for (std::size_t k = 0; k < bpp; ++k)
                    row[i + k] = static_cast<unsigned char>(a[k] = (row[i + k] + ((a[k] + above[i + k]) >> 1)) & 0xffu);
            return true;
        case 4:
            for (std::size_t i = 0; i < length; i += bpp)
                for (std::size_t k = 0; k < bpp; ++k) {
                    const int left = static_cast<int>(a[k]), up = above[i + k], corner = static_cast<int>(c[k]);
                    const int pa = std::abs(up - corner), pb = std::abs(left - corner),
                              pc = std::abs(left + up - 2 * corner);
                    // left where pa is the least, else up where pb is no more
                    // than pc, else corner: chosen by masks, since random
                    // samples would mispredict a branch half the time.
                    const int use_left = -static_cast<int>((pa <= pb) & (pa <= pc)),
                              use_up = -static_cast<int>(pb <= pc);
                    const int up_or_corner = corner ^ ((up ^ corner) & use_up);
                    const int predicted = up_or_corner ^ ((left ^ up_or_corner) & use_left);
                    row[i + k] =
                        static_cast<unsigned char>(a[k] = (row[i + k] + static_cast<unsigned>(predicted)) & 0xffu);
                    c[k] = static_cast<unsigned>(up);
                }
            return true;
        default:
            return false;
    }
}

bool unfilter_row(unsigned filter, unsigned char* row, const unsigned char* above, std::size_t length,
                  std::size_t bpp) {
    return bpp == 1 ? unfilter_row<1>(filter, row, above, length) : unfilter_row<2>(filter, row, above, length);
}

// The header of a plain grey image, 8 or 16 bits, not interlaced, with a
// sound CRC; false for any other.
bool read_plain_grey_header(FILE* file, spng_ihdr& ihdr) {
    chunk_head head{};
    unsigned char data[13];
    if (!read_chunk_head(file, head) || !is_type(head, "IHDR") || head.length != sizeof data ||
        std::fread(data, 1, sizeof data, file) != sizeof data ||
        !crc_matches(file, crc32(crc_of_type(head), data, sizeof data)))
        return false;
    ihdr.width = big_endian_32(data);
    ihdr.height = big_endian_32(data + 4);
    ihdr.bit_depth = data[8];
    ihdr.color_type = data[9];
    ihdr.compression_method = data[10];
    ihdr.filter_method = data[11];
    ihdr.interlace_method = data[12];
    const bool sized = ihdr.width >= 1 && ihdr.width <= 0x7fffffffu && ihdr.height >= 1 && ihdr.height <= 0x7fffffffu;
    return sized && (ihdr.bit_depth == 8 || ihdr.bit_depth == 16) && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE &&
           ihdr.compression_method == 0 && ihdr.filter_method == 0 && ihdr.interlace_method == SPNG_INTERLACE_NONE;
}

// Rows on their way from the inflater to the field. Reading the chunks,
// checking their CRCs and inflating take about as long as undoing the
// rows' filters and converting them, so a large image's rows are undone on
// a thread of their own while the next ones are inflated: the rows pass through a ring of slots, each a
// filter byte and the row's bytes. Row y may be inflated into its slot
// once row y - capacity + 1, which undoing it needs as the row above, is
// undone. A side that stops (a bad filter type, a broken stream) sets
// `stopped` and both counters to `stop_mark`, so that neither waits for
// ever.
struct row_ring {
    static constexpr std::uint32_t stop_mark = UINT32_MAX;
    std::size_t slot_bytes, capacity;
    std::vector<unsigned char> storage;  // the slots, then a row of zeros: the one above the first
    std::atomic<std::uint32_t> inflated{0}, undone{0};
    std::atomic<bool> stopped{false};

    row_ring(std::size_t row_bytes, std::size_t slots)
        : slot_bytes(row_bytes + 1), capacity(slots), storage((slots + 1) * slot_bytes, 0) {}
    unsigned char* slot(std::uint32_t y) { return storage.data() + (y % capacity) * slot_bytes; }
    const unsigned char* above(std::uint32_t y) {
        return y == 0 ? storage.data() + capacity * slot_bytes : slot(y - 1);
    }
    void stop() {
        stopped.store(true);
        for (std::atomic<std::uint32_t>* counter : {&inflated, &undone}) {
            counter->store(stop_mark, std::memory_order_release);
            counter->notify_all();
        }
    }
};

// Images of at least this many bytes of rows are undone beside the
// inflating, where the process has a processor for each of its reading
// threads (this one, the undoing one and the one that maps the field's
// storage): below that size, starting the thread costs about what it
// saves, and on two processors the three threads took as long as two.
constexpr std::size_t undone_aside_bytes = std::size_t{256} << 10;
constexpr unsigned undone_aside_cpus = 3;

// The ring's slots where the rows are undone aside: up to 64 rows or
// about a MiB of them, and at least 3.
std::size_t ring_slots(std::size_t row_bytes) {
    return std::clamp<std::size_t>((std::size_t{1} << 20) / (row_bytes + 1), 3, 64);
}

// Waits until counter's value meets `reached` (true at once once the
// ring has stopped, whose mark meets it): a short watch, then asleep.
template <typename Reached>
void wait_for(const std::atomic<std::uint32_t>& counter, Reached reached) {
    for (unsigned spins = 0;; ++spins) {
        const std::uint32_t value = counter.load(std::memory_order_acquire);
        if (reached(value)) return;
        if (spins < 4096) {
            pause_while_watching();
        } else {
            counter.wait(value, std::memory_order_acquire);
        }
    }
}

// Undoes row y's filter and converts it into the field; false for a
// filter type PNG does not have.
bool undo_row(row_ring& ring, std::uint32_t y, const spng_ihdr& ihdr, std::size_t bpp, heightfield& field) {
    unsigned char* row = ring.slot(y);
    if (!unfilter_row(row[0], row + 1, ring.above(y) + 1, ring.slot_bytes - 1, bpp)) return false;
    field.resize((static_cast<std::size_t>(y) + 1) * ihdr.width);
    convert_row(row + 1, ihdr, 1, nullptr, &field[static_cast<std::size_t>(y) * ihdr.width]);
    ring.undone.store(y + 1, std::memory_order_release);
    return true;
}

// The undoing thread's part: every row in turn, as it is inflated.
void undo_rows(row_ring& ring, const spng_ihdr& ihdr, std::size_t bpp, heightfield& field) {
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        wait_for(ring.inflated, [y](std::uint32_t inflated) { return inflated > y; });
        if (ring.stopped.load() || !undo_row(ring, y, ihdr, bpp, field)) {
            ring.stop();
            return;
        }
        ring.undone.notify_one();
    }
}

// The image chunks of a plain grey image inflated a row at a time,
// unfiltered and converted straight into the field, then an empty IEND:
// false, the field then left to be read again, for anything else (another
// chunk, a CRC or zlib error, too little or too much data).
bool read_plain_grey_rows(FILE* file, const spng_ihdr& ihdr, heightfield& field) {
    inflater zlib;
    if (!zlib.ready) return false;
    const std::size_t bpp = ihdr.bit_depth / 8, row_bytes = std::size_t{ihdr.width} * bpp;
    const bool wants_aside =
        static_cast<std::uint64_t>(row_bytes) * ihdr.height >= undone_aside_bytes && usable_cpus() >= undone_aside_cpus;
    row_ring ring(row_bytes, wants_aside ? ring_slots(row_bytes) : 2);  // undone here, a row needs only the one above
    std::vector<unsigned char> input(std::size_t{64} << 10);
    std::jthread undoer;
    if (wants_aside) {
        try {
            undoer = std::jthread([&] { undo_rows(ring, ihdr, bpp, field); });
        } catch (const std::system_error&) {  // no thread: each row undone here as it comes
        }
    }
    const bool aside = undoer.joinable();
    // On every way out, the undoing thread stops before it is joined.
    struct stop_on_exit {
        row_ring& ring;
        ~stop_on_exit() { ring.stop(); }
    } const stop_guard{ring};
    unsigned char* row = ring.slot(0);  // the row being inflated, from its filter byte
    std::uint32_t y = 0;
    std::size_t filled = 0;  // of the row being inflated, its filter byte included
    bool ended = false;
    chunk_head head{};
    while (read_chunk_head(file, head) && is_type(head, "IDAT") && !ended) {
        uLong crc = crc_of_type(head);
        for (std::uint32_t left = head.length; left > 0;) {
            const auto part = static_cast<uInt>(std::min<std::size_t>(left, input.size()));
            if (std::fread(input.data(), 1, part, file) != part) return false;
            left -= part;
            crc = crc32(crc, input.data(), part);
            zlib.stream.next_in = input.data();
            zlib.stream.avail_in = part;
            while (zlib.stream.avail_in > 0) {
                if (ended) return false;  // data past the stream's end
                // Past the last row only the stream's end may follow: a
                // byte of room shows whether anything more inflates.
                const bool image_done = y == ihdr.height;
                if (!image_done && filled == 0 && aside) {
                    // Room for row y: row y - capacity + 1 undone, or the
                    // undoing stopped.
                    wait_for(ring.undone, [&](std::uint32_t undone) { return undone + ring.capacity > y + 1; });
                    if (ring.stopped.load()) return false;
                }
                unsigned char spare = 0;
                zlib.stream.next_out = image_done ? &spare : row + filled;
                zlib.stream.avail_out = image_done ? 1 : static_cast<uInt>(row_bytes + 1 - filled);
                const int status = inflate(&zlib.stream, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END) return false;
                ended = status == Z_STREAM_END;
                if (image_done) {
                    if (zlib.stream.avail_out == 0) return false;  // more data than the image holds
                    continue;
                }
                filled = row_bytes + 1 - zlib.stream.avail_out;
                if (filled == row_bytes + 1) {
                    if (aside) {
                        ring.inflated.store(y + 1, std::memory_order_release);
                        ring.inflated.notify_one();
                    } else if (!undo_row(ring, y, ihdr, bpp, field)) {
                        return false;
                    }
                    filled = 0;
                    row = ring.slot(++y);
                }
            }
        }
        if (!crc_matches(file, crc)) return false;
    }
    // The stream ends with the last row, and IEND, empty, follows.
    if (!(ended && y == ihdr.height && filled == 0 && is_type(head, "IEND") && head.length == 0 &&
          crc_matches(file, crc_of_type(head))))
        return false;
    // Every row undone, unless the undoing stopped at a bad filter.
    if (aside) wait_for(ring.undone, [&](std::uint32_t undone) { return undone >= ihdr.height; });
    return ring.undone.load() == ihdr.height;
}

// Reads a plain grey image on the fast path where the stream can be read
// again from the signature on: true when it did; false, the stream put
// back after the signature and the field emptied, for libspng to read.
// A header that claims more than the image data can hold, or a field that
// cannot be had, is reported here as libspng's path would report it.
bool plain_grey_png(FILE* file, spng_ihdr& ihdr, heightfield& field, std::uint64_t data_bytes, const char* name) {
    const long start = std::ftell(file);
    if (start < 0) return false;  // a pipe: read once, by libspng
    if (read_plain_grey_header(file, ihdr)) {
        check_claim(ihdr, 1, data_bytes, name);
        bool read = false;
        {
            std::jthread mapper;  // joined before the field is read again
            if (!reserve_samples(field, std::uint64_t{ihdr.width} * ihdr.height, mapper))
                fail("Could not allocate memory for PNG file %s (%u x %u pixels)\n", name, ihdr.width, ihdr.height);
            read = read_plain_grey_rows(file, ihdr, field);
        }
        if (read) return true;
        field.clear();
    }
    std::clearerr(file);
    if (std::fseek(file, start, SEEK_SET) != 0) fail("Could not read PNG file %s: %s\n", name, std::strerror(errno));
    return false;
}

void report_png(const char* name, const spng_ihdr& ihdr, const char* colour, std::uint32_t& xsize,
                std::uint32_t& ysize) {
    xsize = ihdr.width;
    ysize = ihdr.height;
    zeb::say(zeb::line_kind::report, "PNG file %s: [%d x %d] %d-bit %s\n", name, static_cast<int>(xsize),
             static_cast<int>(ysize), ihdr.bit_depth, colour);
}

}  // namespace

int read_png_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return read_png_from(file, field, xsize, ysize, name, read_options{});
}

int read_png_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options) {
    char signature[sizeof png_signature];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        std::memcmp(signature, png_signature, sizeof signature) != 0)
        fail("%s is not a PNG file\n", name);
    const std::uint64_t data_bytes = image_data_bytes(file);
    spng_ihdr plain{};
    if (plain_grey_png(file, plain, field, data_bytes, name)) {
        report_png(name, plain, colour_type_of(SPNG_COLOR_TYPE_GRAYSCALE)->name, xsize, ysize);
        return 0;
    }

    const png_context context(spng_ctx_new(0));
    if (!context) fail("Could not read PNG file %s: %s\n", name, std::strerror(ENOMEM));
    spng_set_chunk_limits(context.get(), max_chunk_bytes, max_chunk_cache_bytes);
    spng_set_image_limits(context.get(), INT32_MAX, INT32_MAX);
    png_source source{file};
    int error = spng_set_png_stream(context.get(), read_source, &source);
    spng_ihdr ihdr{};
    if (error == 0) error = spng_get_ihdr(context.get(), &ihdr);
    if (error != 0) fail_png(name, error);
    const colour_type_entry* colour = colour_type_of(ihdr.color_type);
    if (colour == nullptr) fail_png(name, SPNG_ECOLOR_TYPE);
    check_claim(ihdr, colour->channels, data_bytes, name);

    // SPNG_FMT_RAW: the samples as the file stores them, deinterlaced.
    std::size_t image_bytes = 0;
    error = spng_decoded_image_size(context.get(), SPNG_FMT_RAW, &image_bytes);
    if (error != 0) fail_png(name, error);
    const std::size_t row_bytes = image_bytes / ihdr.height;
    alpha_range alphas;
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        // Row by row straight into the field: no copy of the whole image.
        // The field grows a row at a time, into storage mapped meanwhile.
        std::jthread mapper;
        if (!reserve_samples(field, std::uint64_t{ihdr.width} * ihdr.height, mapper))
            fail("Could not allocate memory for PNG file %s (%u x %u pixels)\n", name, ihdr.width, ihdr.height);
        error = spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
        if (error != 0) fail_png(name, error);
        const palette_luma palette = palette_of(context.get(), ihdr);
        std::vector<unsigned char> row(row_bytes);
        do {
            spng_row_info info{};
            error = spng_get_row_info(context.get(), &info);
            if (error != 0) break;
            error = spng_decode_row(context.get(), row.data(), row.size());
            if (error == 0 || error == SPNG_EOI) {
                field.resize((static_cast<std::size_t>(info.row_num) + 1) * ihdr.width);
                convert_row(row.data(), ihdr, colour->channels, palette.values,
                            &field[static_cast<std::size_t>(info.row_num) * ihdr.width], options.alpha, &alphas);
            }
        } while (error == 0);
        if (error != SPNG_EOI) fail_png(name, error);
    } else {
        // Interlaced rows come pass by pass: the image is deinterlaced whole.
        std::vector<unsigned char> image = reserve_image(field, image_bytes, ihdr, name);
        error = spng_decode_image(context.get(), image.data(), image.size(), SPNG_FMT_RAW, 0);
        if (error != 0) fail_png(name, error);
        const palette_luma palette = palette_of(context.get(), ihdr);
        for (std::uint32_t y = 0; y < ihdr.height; ++y)
            convert_row(&image[y * row_bytes], ihdr, colour->channels, palette.values,
                        &field[static_cast<std::size_t>(y) * ihdr.width], options.alpha, &alphas);
    }
    // The chunks after the image, to IEND, so that the last image chunk's
    // CRC and a file cut off after the image data are checked too.
    error = spng_decode_chunks(context.get());
    if (error != 0) fail_png(name, error);
    report_png(name, ihdr, colour->name, xsize, ysize);
    // Black letters on a transparent background, read by their colour
    // alone, are a plain field: said, with the way to read them.
    if (options.alpha == alpha_use::ignore && alphas.any && alphas.low < alphas.high &&
        std::all_of(field.begin(), field.end(), [&](float s) { return s == field.front(); }))
        say(line_kind::error,
            "Warning: PNG file %s: its colour is one value throughout and its alpha varies; --alpha height (or "
            "over-white, over-black) takes the alpha into the heights\n",
            name);
    return 0;
}

static int read_png_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Could not open PNG file %s: %s\n", name, std::strerror(errno));
    return read_png_from(file.get(), field, xsize, ysize, name);
}

namespace {

// Round to nearest, so a 16-bit value read and written back is unchanged.
std::uint16_t png_sample(float sample) {
    const double scaled = 65535.0 * static_cast<double>(sample);
    if (!(scaled > 0.0)) return 0;  // NaN too
    if (scaled >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(std::round(scaled));
}

// libspng reports a failed write once, as SPNG_IO_ERROR, and every call
// after it as a bad state: the stream's error says what went wrong.
[[noreturn]] void fail_png_write(int error, FILE* file) {
    if (error == SPNG_IO_ERROR || std::ferror(file)) {
        if (errno == 0) errno = EIO;
        fail_with_errno("Could not write output file ");
    }
    fail("Could not write output file : %s\n", spng_strerror(error));
}

}  // namespace

static int write_png_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
                               png_filtering filtering) {
    if (xsize > INT32_MAX || ysize > INT32_MAX)
        fail("Cannot write %s: a PNG holds at most 2147483647 x 2147483647 samples, not %u x %u.\n", name, xsize,
             ysize);
    if (xsize == 0 || ysize == 0)
        fail("Cannot write %s: a PNG needs at least one column and one row, not %u x %u.\n", name, xsize, ysize);

    output_file file = create_output(name, "wb");
    {
        const png_context context(spng_ctx_new(SPNG_CTX_ENCODER));
        if (!context) fail("Could not write output file : %s\n", std::strerror(ENOMEM));
        spng_ihdr ihdr{};
        ihdr.width = xsize;
        ihdr.height = ysize;
        ihdr.bit_depth = 16;
        ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        int error = spng_set_png_file(context.get(), file.get());
        if (error == 0) error = spng_set_ihdr(context.get(), &ihdr);
        if (error == 0 && filtering == png_filtering::none)
            error = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
        if (error == 0)
            error = spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_RAW,
                                      SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        if (error != 0) fail_png_write(error, file.get());

        // Rows go to the encoder one at a time, most significant byte first.
        std::vector<unsigned char> row(2 * static_cast<std::size_t>(xsize));
        for (std::uint32_t y = 0; y < ysize; ++y) {
            const float* samples = &field[static_cast<std::size_t>(y) * xsize];
            for (std::uint32_t x = 0; x < xsize; ++x) {
                const std::uint16_t v = png_sample(samples[x]);
                row[2 * x] = static_cast<unsigned char>(v >> 8);
                row[2 * x + 1] = static_cast<unsigned char>(v & 0xff);
            }
            error = spng_encode_row(context.get(), row.data(), row.size());
            // The last row ends the image: SPNG_EOI is its success.
            if (error != 0 && !(error == SPNG_EOI && y + 1 == ysize)) fail_png_write(error, file.get());
        }
    }
    finish_output(file);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_png(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_png_unguarded(field, xsize, ysize, name); });
}

int write_png(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_png(field, xsize, ysize, name, png_filtering::adaptive);
}

int write_png(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
              png_filtering filtering) {
    return guarded([&] { return write_png_unguarded(field, xsize, ysize, name, filtering); });
}

}  // namespace zeb
