#include "fieldio/targa.h"

bool read_targa_header(FILE* file, unsigned char header[targa_header_size], std::uint32_t& xsize, std::uint32_t& ysize) {
    if (std::fread(header, 1, targa_header_size, file) != targa_header_size) return false;
    xsize = header[12] + 256u * header[13];
    ysize = header[14] + 256u * header[15];
    return true;
}

file_ptr open_targa(const char* name) {
    file_ptr file = open_file(name, "rb");
    if (!file) fail("Trouble opening TGA file %s\n", name);
    return file;
}

int targa_truncated(const char* name) {
    std::fprintf(stderr, "Read error, %s file appears truncated.\n", name);
    return 1;
}

output_file create_targa(const char* name, std::uint32_t xsize, std::uint32_t ysize) {
    if (xsize > 65535 || ysize > 65535)
        fail("Cannot write %s: a Targa image holds at most 65535 x 65535 pixels, not %u x %u.\n", name, xsize, ysize);
    output_file file = open_output(name, "wb");
    if (!file) fail("Trouble opening TGA file %s\n", name);
    // An uncompressed true-colour, top-down image: 0, 0, 2, nine zeros, the
    // sizes, 24 bits a pixel and descriptor 32.
    unsigned char header[targa_header_size] = {0, 0, 2};
    header[12] = static_cast<unsigned char>(xsize % 256);
    header[13] = static_cast<unsigned char>(xsize / 256 % 256);
    header[14] = static_cast<unsigned char>(ysize % 256);
    header[15] = static_cast<unsigned char>(ysize / 256 % 256);
    header[16] = 24;
    header[17] = 32;
    std::fwrite(header, 1, targa_header_size, file.get());
    return file;
}

std::size_t read_targa_pixels(FILE* file, unsigned char* buffer, std::size_t max_pixels, bool* cut_short) {
    const std::size_t bytes = std::fread(buffer, 1, 3 * max_pixels, file);
    *cut_short = bytes % 3 != 0;
    return bytes / 3;
}
