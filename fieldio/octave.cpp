// Octave text matrix: four "# key: value" header lines, then one line per
// heightfield row with every sample as "%e ". Values are written unscaled.
#include "fieldio/fieldio.h"
#include "fieldio/report.h"

namespace zeb {

static int write_octave_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
                                  const char* matrix_name) {
    output_file file = create_output(name, "w");
    FILE* f = file.get();
    std::fprintf(f, "# name: %s\n# type: matrix\n# rows: %d\n# columns: %d\n", matrix_name, static_cast<int>(ysize),
                 static_cast<int>(xsize));
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < ysize; ++y) {
        for (std::uint32_t x = 0; x < xsize; ++x, ++i) std::fprintf(f, "%e ", static_cast<double>(field[i]));
        std::fputc('\n', f);
    }
    finish_output(file);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int write_octave(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
                 const char* matrix_name) {
    return guarded([&] { return write_octave_unguarded(field, xsize, ysize, name, matrix_name); });
}

}  // namespace zeb
