// fieldconv: converts a heightfield between the library's file formats,
// each chosen by the four-character extension of its name.
#include <cstdio>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"

namespace {

constexpr const char* usage_text =
    "Usage: fieldconv <infile> <outfile>\n"
    "  Converts a heightfield between formats, chosen by file extension:\n"
    "  .pgm (PGM, written as ASCII P2), .pg8 (PGM, written as binary P5), .gif (8-bit GIF),\n"
    "  .pot (16-bit POT), .tga (16-bit Targa), .mat (Matlab Level 4), .oct (Octave text, write only),\n"
    "  .png (PNG: any grey, palette or colour PNG read, written as 16-bit grey).\n"
    "  Input other than .pot, .tga and .png is recognised by its content.\n";

int run(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    if (same_file(argv[1], argv[2])) {
        std::fprintf(stderr, "fieldconv: %s is the input file; choose another output name\n", argv[2]);
        return 1;
    }
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    const int status = load_by_extension(field, xsize, ysize, argv[1]);
    if (status != 0) return status;
    std::printf("%s: [%d x %d] \n", argv[1], static_cast<int>(xsize), static_cast<int>(ysize));
    // Every extension the library knows has a writer; a failure has
    // printed its message.
    return save_by_extension(field, xsize, ysize, argv[2]);
}

}  // namespace

int main(int argc, char** argv) {
    int status = run(argc, argv);
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    return status;
}
