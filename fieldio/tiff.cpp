// TIFF heightfields through libtiff. Reading takes the first image: grey,
// palette (by the luma of its entries) and RGB(A), in strips or tiles,
// contiguous or planar, in every compression libtiff decodes. Unsigned
// samples of 1 to 32 bits are scaled by 2^d - 1 (min-is-white inverted);
// signed integers and floats are kept as stored, as the MAT reader keeps
// its values, so a DEM in metres stays in metres. A GDAL no-data value
// marks missing samples, which take the lowest valid sample's value.
// Writing makes a one-channel 32-bit float image, deflate compressed, that
// holds every field exactly.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// libtiff's streams: a seekable stdio stream for reading, bytes in memory
// for writing (libtiff seeks back to write its directory, which a pipe
// cannot take).
struct read_stream {
    FILE* file;
    toff_t size;
};

tmsize_t read_bytes(thandle_t handle, void* data, tmsize_t size) {
    auto* in = static_cast<read_stream*>(handle);
    return static_cast<tmsize_t>(std::fread(data, 1, static_cast<std::size_t>(size), in->file));
}
tmsize_t no_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_read(thandle_t handle, toff_t offset, int whence) {
    auto* in = static_cast<read_stream*>(handle);
    if (offset > static_cast<toff_t>(std::numeric_limits<long>::max())) return static_cast<toff_t>(-1);
    if (std::fseek(in->file, static_cast<long>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(std::ftell(in->file));
}
int no_close(thandle_t) { return 0; }
toff_t size_of_read(thandle_t handle) { return static_cast<read_stream*>(handle)->size; }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

struct memory_stream {
    std::vector<char> bytes;
    std::size_t at = 0;
};

tmsize_t write_memory(thandle_t handle, void* data, tmsize_t size) {
    auto* out = static_cast<memory_stream*>(handle);
    const auto n = static_cast<std::size_t>(size);
    if (out->at + n > out->bytes.size()) out->bytes.resize(out->at + n);
    std::memcpy(out->bytes.data() + out->at, data, n);
    out->at += n;
    return size;
}
tmsize_t read_memory(thandle_t handle, void* data, tmsize_t size) {
    auto* out = static_cast<memory_stream*>(handle);
    const std::size_t n =
        std::min(static_cast<std::size_t>(size), out->bytes.size() - std::min(out->at, out->bytes.size()));
    std::memcpy(data, out->bytes.data() + out->at, n);
    out->at += n;
    return static_cast<tmsize_t>(n);
}
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
    auto* out = static_cast<memory_stream*>(handle);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? out->at : out->bytes.size();
    out->at = static_cast<std::size_t>(base + offset);
    return out->at;
}
toff_t size_of_memory(thandle_t handle) { return static_cast<memory_stream*>(handle)->bytes.size(); }

// Messages of one open file: the first error is kept for the report,
// warnings go to standard error once each kind.
struct handlers {
    const char* name;
    std::string error;
    std::vector<const char*> warned;  // the formats already shown
};

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* h = static_cast<handlers*>(user);
    if (h->error.empty()) h->error = format_message_v(format, args);
    return 1;
}

int on_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* h = static_cast<handlers*>(user);
    // Unknown tags (GDAL's among them) are no news; each other kind is
    // shown once, and a damaged file shows a few kinds at most.
    if (std::strstr(format, "nknown field with tag") != nullptr) return 1;
    if (h->warned.size() >= 4 || std::find(h->warned.begin(), h->warned.end(), format) != h->warned.end()) return 1;
    h->warned.push_back(format);
    say(line_kind::error, "Warning: TIFF file %s: %s: %s\n", h->name, module != nullptr ? module : "libtiff",
        format_message_v(format, args).c_str());
    return 1;
}

struct tiff_closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using tiff_ptr = std::unique_ptr<TIFF, tiff_closer>;

struct options_deleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// No single allocation of libtiff's above this: strips and tiles larger
// than that are refused rather than reserved.
constexpr tmsize_t max_tiff_allocation = tmsize_t{256} << 20;

tiff_ptr open_tiff(const char* name, const char* mode, thandle_t stream, bool reading, handlers& messages) {
    std::unique_ptr<TIFFOpenOptions, options_deleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_tiff_allocation);
    if (reading)
        return tiff_ptr(TIFFClientOpenExt(name, mode, stream, read_bytes, no_write, seek_read, no_close, size_of_read,
                                          no_map, no_unmap, options.get()));
    return tiff_ptr(TIFFClientOpenExt(name, mode, stream, read_memory, write_memory, seek_memory, no_close,
                                      size_of_memory, no_map, no_unmap, options.get()));
}

// What the image's tags say about its samples.
struct layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t channels = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    std::uint32_t tile_width = 0, tile_height = 0, rows_per_strip = 0;
    double palette[3][256] = {};  // channels of a palette image, in [0, 1]
};

// A sample of `bits` bits at index i of a row, as a double: unsigned
// integers scaled, signed integers and floats as stored.
double sample_at(const unsigned char* row, std::size_t i, const layout& l) {
    switch (l.bits) {
        case 8:
            return l.format == SAMPLEFORMAT_INT ? static_cast<std::int8_t>(row[i]) : row[i] / 255.0;
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return l.format == SAMPLEFORMAT_INT ? static_cast<std::int16_t>(v) : v / 65535.0;
        }
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * i, 4);
            if (l.format == SAMPLEFORMAT_IEEEFP) {
                float f;
                std::memcpy(&f, &v, 4);
                return f;
            }
            return l.format == SAMPLEFORMAT_INT ? static_cast<std::int32_t>(v) : v / 4294967295.0;
        }
        case 64: {
            double d;
            std::memcpy(&d, row + 8 * i, 8);
            return d;
        }
        default: {  // 1, 2 or 4 bits, most significant first
            const std::size_t bit = i * l.bits;
            const unsigned value = (row[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1u);
            return value / static_cast<double>((1u << l.bits) - 1u);
        }
    }
}

// The raw index of a palette sample.
unsigned index_at(const unsigned char* row, std::size_t i, const layout& l) {
    if (l.bits == 8) return row[i];
    if (l.bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v & 0xffu;
    }
    const std::size_t bit = i * l.bits;
    return (row[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1u);
}

constexpr double luma_weights[3] = {0.2126, 0.7152, 0.0722};

bool is_rgb(const layout& l) { return l.photometric == PHOTOMETRIC_RGB && l.channels >= 3; }

// Adds what one decoded run of `count` pixels holds to the field at `out`:
// channel `plane` alone for planar images, every channel for contiguous.
void add_pixels(const unsigned char* data, std::size_t count, int plane, const layout& l, float* out) {
    const std::size_t per_pixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.channels;
    for (std::size_t p = 0; p < count; ++p) {
        double value;
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            const unsigned i = index_at(data, p, l);
            value = luma_weights[0] * l.palette[0][i] + luma_weights[1] * l.palette[1][i] +
                    luma_weights[2] * l.palette[2][i];
        } else if (is_rgb(l) && per_pixel > 1) {
            value = 0;
            for (int c = 0; c < 3; ++c) value += luma_weights[c] * sample_at(data, p * per_pixel + c, l);
        } else if (is_rgb(l)) {
            // Plane by plane: the first sets the sample (the field may hold
            // what an earlier read left there), the next two add to it.
            const double before = plane == 0 ? 0.0 : out[p];
            value = plane < 3 ? before + luma_weights[plane] * sample_at(data, p, l) : before;
        } else {
            // Grey: only the first channel counts (alpha does not).
            if (plane > 0) continue;
            value = sample_at(data, p * per_pixel, l);
            if (l.photometric == PHOTOMETRIC_MINISWHITE && l.format == SAMPLEFORMAT_UINT) value = 1.0 - value;
        }
        out[p] = static_cast<float>(value);
    }
}

const char* kind_text(const layout& l) {
    if (l.photometric == PHOTOMETRIC_PALETTE) return "palette";
    if (is_rgb(l)) return l.channels >= 4 ? "RGBA" : "RGB";
    if (l.format == SAMPLEFORMAT_IEEEFP) return "float";
    if (l.format == SAMPLEFORMAT_INT) return "signed";
    return "grey";
}

[[noreturn]] void fail_tiff(const char* name, const handlers& messages, const char* what) {
    fail("Could not read TIFF file %s: %s\n", name, messages.error.empty() ? what : messages.error.c_str());
}

layout read_layout(TIFF* tiff, const char* name, const handlers& messages) {
    layout l;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height))
        fail_tiff(name, messages, "the image has no size");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = PHOTOMETRIC_MINISBLACK;
    l.tiled = TIFFIsTiled(tiff) != 0;
    if (l.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &l.tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &l.tile_height);
        // A tile is decoded into a buffer of its own size: one far beyond
        // the image (16400 x 63487 for 16 x 8 pixels, 2 GB) is refused.
        // Tiles of up to 1024 a side, or the image's size rounded up to
        // the tiles' multiple of 16, are what writers make.
        const auto fits = [](std::uint32_t tile, std::uint32_t image) {
            return tile <= std::max<std::uint64_t>(1024, (std::uint64_t{image} + 15) / 16 * 16);
        };
        if (!fits(l.tile_width, l.width) || !fits(l.tile_height, l.height))
            fail("TIFF file %s has %u x %u tiles for %u x %u pixels, far larger than the image\n", name, l.tile_width,
                 l.tile_height, l.width, l.height);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &l.rows_per_strip);
        l.rows_per_strip = std::min(std::max(l.rows_per_strip, 1u), std::max(l.height, 1u));
    }
    const bool integer = l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_INT;
    const bool known_bits = l.format == SAMPLEFORMAT_IEEEFP ? (l.bits == 32 || l.bits == 64)
                            : l.format == SAMPLEFORMAT_INT  ? (l.bits == 8 || l.bits == 16 || l.bits == 32)
                                                            : (l.bits == 1 || l.bits == 2 || l.bits == 4 ||
                                                              l.bits == 8 || l.bits == 16 || l.bits == 32);
    const bool known_photometric =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ||
        (l.photometric == PHOTOMETRIC_RGB && l.channels >= 3) ||
        (l.photometric == PHOTOMETRIC_PALETTE && l.format == SAMPLEFORMAT_UINT && l.bits <= 16);
    // More than 16 channels is no image of heights (and would make each
    // strip enormous).
    if (!known_bits || !(integer || l.format == SAMPLEFORMAT_IEEEFP) || !known_photometric || l.channels < 1 ||
        l.channels > 16 || (l.tiled && (l.tile_width == 0 || l.tile_height == 0)))
        fail("TIFF file %s holds %u-bit samples of format %u in photometric %u, which is not supported\n", name,
             static_cast<unsigned>(l.bits), static_cast<unsigned>(l.format), static_cast<unsigned>(l.photometric));
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            fail_tiff(name, messages, "the palette is missing");
        const std::size_t entries = std::min<std::size_t>(std::size_t{1} << std::min<int>(l.bits, 8), 256);
        // Some writers (Pillow) store 8-bit colours as v * 256, with a zero
        // low byte throughout; those are read as the 8-bit colours meant.
        bool low_bytes_zero = true;
        for (std::size_t i = 0; i < entries; ++i)
            if ((red[i] | green[i] | blue[i]) & 0xffu) low_bytes_zero = false;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint16_t rgb[3] = {red[i], green[i], blue[i]};
            for (int c = 0; c < 3; ++c) l.palette[c][i] = low_bytes_zero ? (rgb[c] >> 8) / 255.0 : rgb[c] / 65535.0;
        }
    }
    return l;
}

// Compression ratios no stream of that kind exceeds: a claim of more
// decoded bytes than the stored ones times this is a lie.
std::uint64_t max_ratio(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return 4096;
        default:
            return 65536;
    }
}

// Every strip or tile must lie within the file, and together they must be
// able to hold the image at the compression's best ratio.
void check_claim(TIFF* tiff, const layout& l, toff_t file_size, const char* name) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const std::uint32_t pieces = l.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint64_t stored = 0, largest = 0;
    for (std::uint32_t p = 0; p < pieces; ++p) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, p);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, p);
        if (offset > file_size || bytes > file_size - offset)
            fail("TIFF file %s has image data past its end (%s %u at byte %llu, %llu bytes long)\n", name,
                 l.tiled ? "tile" : "strip", p, static_cast<unsigned long long>(offset),
                 static_cast<unsigned long long>(bytes));
        stored += bytes;
        largest = std::max(largest, bytes);
    }
    __extension__ typedef unsigned __int128 uint128;
    const uint128 bytes = static_cast<uint128>(l.width) * l.height * l.channels * l.bits / 8;
    if (bytes / max_ratio(compression) > stored)
        fail("TIFF file %s claims %u x %u pixels, more than its %llu bytes of image data can hold\n", name, l.width,
             l.height,
             static_cast<unsigned long long>(
                 stored));  // Each piece is decoded whole into a buffer of its own size, however
    // few of its pixels lie in the image (a tile 1024 high over 16 rows):
    // the largest piece stored must be able to hold one.
    const tmsize_t piece_bytes = l.tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    if (piece_bytes > 0 && static_cast<std::uint64_t>(piece_bytes) / max_ratio(compression) > largest)
        fail("TIFF file %s has %s of %llu bytes decoded, more than its %llu bytes of image data can hold\n", name,
             l.tiled ? "tiles" : "strips", static_cast<unsigned long long>(piece_bytes),
             static_cast<unsigned long long>(stored));
}

// Decodes strip or tile after strip or tile straight into the field.
void decode_pieces(TIFF* tiff, const layout& l, float* field, const char* name, const handlers& messages) {
    const tmsize_t piece_size = l.tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    if (piece_size <= 0) fail_tiff(name, messages, "its strips have no size");
    std::vector<unsigned char> piece(static_cast<std::size_t>(piece_size));
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.channels : 1;
    const std::size_t per_pixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.channels;
    const std::uint32_t across = l.tiled ? l.tile_width : l.width;
    const std::uint32_t down = l.tiled ? l.tile_height : l.rows_per_strip;
    const std::size_t row_bytes = (static_cast<std::size_t>(across) * per_pixel * l.bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y0 = 0; y0 < l.height; y0 += down)
            for (std::uint32_t x0 = 0; x0 < l.width; x0 += across) {
                const auto s = static_cast<std::uint16_t>(plane);
                const tmsize_t got =
                    l.tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x0, y0, 0, s), piece.data(), piece_size)
                            : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y0, s), piece.data(), piece_size);
                if (got < 0) fail_tiff(name, messages, "its image data does not decode");
                const std::uint32_t rows = std::min(down, l.height - y0), columns = std::min(across, l.width - x0);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    if (static_cast<std::size_t>(r + 1) * row_bytes > static_cast<std::size_t>(got)) break;
                    add_pixels(piece.data() + r * row_bytes, columns, plane, l,
                               field + static_cast<std::size_t>(y0 + r) * l.width + x0);
                }
            }
}

// GDAL's no-data value (tag 42113, text), if the image has one.
bool nodata_value(TIFF* tiff, double& value) {
    std::uint32_t count = 0;
    const char* text = nullptr;
    if (TIFFGetField(tiff, 42113, &count, &text) != 1 || text == nullptr || count == 0) return false;
    const std::string copy(text, strnlen(text, count));
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end != copy.c_str();
}

void fill_nodata(heightfield& field, double nodata, const char* name) {
    const filled_nodata filled = fill_nodata_samples(field, nodata);
    if (filled.count == 0) return;
    say(line_kind::error,
        "Warning: TIFF file %s: %llu samples hold the no-data value %s; they take the lowest valid sample, %s\n", name,
        static_cast<unsigned long long>(filled.count), shortest_text(nodata).c_str(),
        shortest_text(filled.lowest).c_str());
}

}  // namespace

int read_tiff_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return read_tiff_from(file, field, xsize, ysize, name, read_options{});
}

int read_tiff_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options& options) {
    const std::uint64_t size = bytes_left(file);
    read_stream stream{file, static_cast<toff_t>(size)};
    handlers messages{name, {}, {}};
    const tiff_ptr tiff = open_tiff(name, "rm", &stream, true, messages);
    if (!tiff) fail_tiff(name, messages, "it is not a TIFF file");
    const layout l = read_layout(tiff.get(), name, messages);
    check_claim(tiff.get(), l, stream.size, name);
    const std::uint64_t samples = std::uint64_t{l.width} * l.height;
    if (!allocate_samples(field, samples))
        fail("Could not allocate memory for TIFF file %s (%u x %u pixels)\n", name, l.width, l.height);
    decode_pieces(tiff.get(), l, field.data(), name, messages);
    double nodata = 0;
    if (nodata_value(tiff.get(), nodata)) {
        if (options.keep_nodata)
            mark_nodata(field, nodata);
        else
            fill_nodata(field, nodata, name);
    }
    xsize = l.width;
    ysize = l.height;
    say(line_kind::report, "TIFF file %s: [%d x %d] %u-bit %s\n", name, static_cast<int>(xsize),
        static_cast<int>(ysize), static_cast<unsigned>(l.bits), kind_text(l));
    return 0;
}

static int read_tiff_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Could not open TIFF file %s: %s\n", name, std::strerror(errno));
    return read_tiff_from(file.get(), field, xsize, ysize, name);
}

// One channel of 32-bit floats, a strip per 64 rows, deflate compressed;
// built in memory and then written out whole.
static int write_tiff_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    if (xsize == 0 || ysize == 0)
        fail("Cannot write %s: a TIFF needs at least one column and one row, not %u x %u.\n", name, xsize, ysize);
    memory_stream stream;
    handlers messages{name, {}, {}};
    {
        const tiff_ptr tiff = open_tiff(name, "w", &stream, false, messages);
        if (!tiff) fail("Could not write output file : %s\n", messages.error.c_str());
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, xsize);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, ysize);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 64);
        for (std::uint32_t y = 0; y < ysize; ++y) {
            std::vector<float> row(field.begin() + static_cast<std::ptrdiff_t>(y) * xsize,
                                   field.begin() + static_cast<std::ptrdiff_t>(y + 1) * xsize);
            if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) != 1)
                fail("Could not write output file : %s\n",
                     messages.error.empty() ? "libtiff refused a row" : messages.error.c_str());
        }
        if (!TIFFWriteDirectory(tiff.get()))
            fail("Could not write output file : %s\n",
                 messages.error.empty() ? "libtiff refused the directory" : messages.error.c_str());
    }
    output_file out = create_output(name, "wb");
    if (std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), out.get()) != stream.bytes.size())
        fail_with_errno("Could not write output file ");
    finish_output(out);
    return 0;
}

int read_tiff(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_tiff_unguarded(field, xsize, ysize, name); });
}

int write_tiff(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_tiff_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
