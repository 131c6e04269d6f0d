// JPEG heightfields through libjpeg (libjpeg-turbo's classic API): grey
// images as value / 255, colour images as the luma 0.2126 R + 0.7152 G +
// 0.0722 B of the decoded RGB, baseline and progressive alike. A photo's
// EXIF orientation (1 to 8) is applied while rows are placed, so the field
// stands as every viewer shows the picture. CMYK is refused.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// libjpeg ends a failed decode through error_exit, which must not return:
// it jumps back to the reader, which then reports the message.
struct error_handler {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
    const char* name;
};

extern "C" void jump_back(j_common_ptr info) {
    auto* handler = reinterpret_cast<error_handler*>(info->err);
    handler->manager.format_message(info, handler->message);
    std::longjmp(handler->back, 1);
}

// A progressive image takes a pass over every coefficient for each scan,
// so a file that repeats a scan of a few bytes costs a pass a scan: the
// scans are limited. Encoders write at most a dozen or so.
constexpr int most_scans = 100;

extern "C" void limit_scans(j_common_ptr info) {
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    if (decoder->input_scan_number <= most_scans) return;
    auto* handler = reinterpret_cast<error_handler*>(info->err);
    std::snprintf(handler->message, sizeof handler->message, "it holds more than %d scans", most_scans);
    std::longjmp(handler->back, 1);
}

// Warnings (a file cut short, corrupt data that libjpeg passes over) go to
// standard error once each; the decode goes on as libjpeg does.
extern "C" void warn(j_common_ptr info, int level) {
    auto* handler = reinterpret_cast<error_handler*>(info->err);
    if (level >= 0) return;  // trace messages
    if (handler->manager.num_warnings++ > 0) return;
    char text[JMSG_LENGTH_MAX];
    handler->manager.format_message(info, text);
    say(line_kind::error, "Warning: JPEG file %s: %s\n", handler->name, text);
}

std::uint32_t get_u16(const unsigned char* p, bool big_endian) {
    return big_endian ? static_cast<std::uint32_t>(p[0] << 8 | p[1]) : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
}

std::uint32_t get_u32(const unsigned char* p, bool big_endian) {
    return big_endian ? get_u16(p, true) << 16 | get_u16(p + 2, true) : get_u16(p + 2, false) << 16 | get_u16(p, false);
}

// The orientation tag (0x0112) of IFD0 in the data of an APP1 marker, if
// it is an "Exif" one: 1 to 8, or 0 for none.
int orientation_of_app1(const unsigned char* data, std::size_t length) {
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 0;
    const unsigned char* tiff = data + 6;
    const std::size_t size = length - 6;
    const bool big = tiff[0] == 'M';
    if (!(big || tiff[0] == 'I') || tiff[1] != tiff[0] || get_u16(tiff + 2, big) != 42) return 0;
    const std::uint32_t ifd = get_u32(tiff + 4, big);
    if (ifd > size - 2) return 0;
    const std::uint32_t entries = get_u16(tiff + ifd, big);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(e);
        if (at + 12 > size) break;
        if (get_u16(tiff + at, big) != 0x0112) continue;
        // A SHORT as the standard has it, or a LONG as some writers
        // store it (Pillow reads both).
        constexpr std::uint32_t long_type = 4;
        const std::uint32_t value =
            get_u16(tiff + at + 2, big) == long_type ? get_u32(tiff + at + 8, big) : get_u16(tiff + at + 8, big);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 0;
}

// The orientation of the first Exif marker, or 1.
int exif_orientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        if (const int orientation = orientation_of_app1(marker->data, marker->data_length)) return orientation;
    }
    return 1;
}

// Where stored pixel (x, y) of a width x height image stands once the
// orientation is applied, in a field of the displayed width.
struct placement {
    int orientation;
    std::uint32_t width, height;

    bool swaps() const { return orientation >= 5; }
    std::uint32_t shown_width() const { return swaps() ? height : width; }
    std::uint32_t shown_height() const { return swaps() ? width : height; }
    std::size_t index(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t sx = x, sy = y;  // the displayed position
        switch (orientation) {
            case 2:
                sx = width - 1 - x;
                break;
            case 3:
                sx = width - 1 - x, sy = height - 1 - y;
                break;
            case 4:
                sy = height - 1 - y;
                break;
            case 5:
                sx = y, sy = x;
                break;
            case 6:
                sx = height - 1 - y, sy = x;
                break;
            case 7:
                sx = height - 1 - y, sy = width - 1 - x;
                break;
            case 8:
                sx = y, sy = width - 1 - x;
                break;
            default:
                break;
        }
        return static_cast<std::size_t>(sy) * shown_width() + sx;
    }
};

double luma(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

// One decoded row into the field, pixel x at out[x * step]: grey as
// value / 255, colour as the luma of its RGB.
void place_row(const unsigned char* row, std::uint32_t width, std::size_t channels, float* out, std::ptrdiff_t step) {
    for (std::uint32_t x = 0; x < width; ++x, row += channels, out += step)
        *out =
            static_cast<float>(channels >= 3 ? luma(row[0] / 255.0, row[1] / 255.0, row[2] / 255.0) : row[0] / 255.0);
}

// A scan of entropy-coded blocks spends at least one bit on each 8 x 8
// block of its first component (the DC coefficient's code), so n bytes of
// file hold at most 8 n blocks, 512 n pixels.
constexpr std::uint64_t max_pixels_per_byte = 512;

// The decode itself, apart from the objects with destructors: libjpeg's
// errors jump back here, and nothing between the jump and its target may
// need destroying.
enum class refusal { none, claim, memory, cmyk };

struct decode_state {
    std::vector<unsigned char> file;  // the compressed bytes, decoded from memory
    jpeg_decompress_struct info{};
    error_handler errors{};
    std::vector<unsigned char> row;
    refusal refused = refusal::none;
    placement place{1, 0, 0};
    jpeg_progress_mgr progress{};
};

}  // namespace

int read_jpeg_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    const std::uint64_t file_bytes = bytes_left(file);
    decode_state state;
    // The compressed bytes are few beside the field; decoding them from
    // memory spares libjpeg a stdio read per buffer.
    if (file_bytes != UINT64_MAX) state.file.reserve(static_cast<std::size_t>(file_bytes));
    unsigned char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        state.file.insert(state.file.end(), chunk, chunk + got);
    if (std::ferror(file)) fail("Could not read JPEG file %s: %s\n", name, std::strerror(errno));
    state.errors.name = name;
    state.info.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = jump_back;
    state.errors.manager.emit_message = warn;
    std::string failure;
    if (setjmp(state.errors.back) == 0) {
        jpeg_create_decompress(&state.info);
        state.progress.progress_monitor = limit_scans;
        state.info.progress = &state.progress;
        jpeg_mem_src(&state.info, state.file.data(), static_cast<unsigned long>(state.file.size()));
        jpeg_save_markers(&state.info, JPEG_APP0 + 1, 0xffff);
        jpeg_read_header(&state.info, TRUE);
        const bool colour = state.info.num_components >= 3;
        if (state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK) {
            state.refused = refusal::cmyk;
        } else {
            state.info.out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
            state.place = {exif_orientation(state.info), state.info.image_width, state.info.image_height};
            const std::uint64_t pixels = std::uint64_t{state.place.width} * state.place.height;
            if (file_bytes != UINT64_MAX && pixels / max_pixels_per_byte > file_bytes)
                state.refused = refusal::claim;
            else if (!allocate_samples(field, pixels))
                state.refused = refusal::memory;
        }
        if (state.refused == refusal::none) {
            const placement& place = state.place;
            jpeg_start_decompress(&state.info);
            const std::size_t channels = static_cast<std::size_t>(state.info.output_components);
            state.row.resize(static_cast<std::size_t>(place.width) * channels);
            JSAMPROW rows[1] = {state.row.data()};
            while (state.info.output_scanline < state.info.output_height) {
                const std::uint32_t y = state.info.output_scanline;
                if (jpeg_read_scanlines(&state.info, rows, 1) != 1) break;
                // Along a stored row the displayed position moves by a fixed
                // step, whatever the orientation.
                const std::size_t start = place.index(0, y);
                const auto step = place.width > 1 ? static_cast<std::ptrdiff_t>(place.index(1, y)) -
                                                        static_cast<std::ptrdiff_t>(start)
                                                  : 0;
                place_row(state.row.data(), place.width, channels, field.data() + start, step);
            }
            jpeg_finish_decompress(&state.info);
        }
    } else {
        failure = state.errors.message;
    }
    const bool progressive = state.info.progressive_mode != 0;
    const bool colour = state.info.num_components >= 3;
    jpeg_destroy_decompress(&state.info);
    if (!failure.empty()) fail("Could not read JPEG file %s: %s\n", name, failure.c_str());
    const placement& place = state.place;
    if (state.refused == refusal::cmyk)
        fail("JPEG file %s is CMYK, which is not supported; save it as RGB or grey\n", name);
    if (state.refused == refusal::claim)
        fail("JPEG file %s claims %u x %u pixels, more than its %llu bytes can hold\n", name, place.width, place.height,
             static_cast<unsigned long long>(file_bytes));
    if (state.refused == refusal::memory)
        fail("Could not allocate memory for JPEG file %s (%u x %u pixels)\n", name, place.width, place.height);
    xsize = place.shown_width();
    ysize = place.shown_height();
    say(line_kind::report, "JPEG file %s: [%d x %d] %s%s\n", name, static_cast<int>(xsize), static_cast<int>(ysize),
        colour ? "colour" : "grey", progressive ? ", progressive" : "");
    if (place.orientation != 1)
        say(line_kind::report, "JPEG file %s: EXIF orientation %d applied\n", name, place.orientation);
    return 0;
}

static int read_jpeg_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Could not open JPEG file %s: %s\n", name, std::strerror(errno));
    return read_jpeg_from(file.get(), field, xsize, ysize, name);
}

int read_jpeg(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_jpeg_unguarded(field, xsize, ysize, name); });
}

int jpeg_orientation(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4 || data[0] != 0xff || data[1] != 0xd8) return 1;
    // The markers before the first scan, each "FF xx" and a big-endian
    // length that counts itself.
    for (std::size_t at = 2; at + 4 <= bytes.size() && data[at] == 0xff;) {
        const unsigned marker = data[at + 1];
        if (marker == 0xda || marker == 0xd9) break;  // the scan, or the end
        const std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) break;
        if (marker == 0xe1)
            if (const int orientation = orientation_of_app1(data + at + 4, length - 2)) return orientation;
        at += 2 + length;
    }
    return 1;
}

}  // namespace zeb
