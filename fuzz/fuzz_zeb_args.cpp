// The converter's command line: the input splits at NUL bytes into up to
// eight arguments after the program name. The input file is always an empty
// PGM and the output /dev/null, so any count gives either the header-only
// file or the empty-field error, and a run stays short.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* empty_pgm = [] {
        const std::uint8_t pgm[] = "P5\n0 0\n255\n";
        return write_fuzz_input(pgm, sizeof pgm - 1, ".pgm");
    }();
    std::vector<std::string> args = {"zeb"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 9; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < 9) args.push_back(current);
    if (args.size() > 1) args[1] = empty_pgm;
    if (args.size() > 2) args[2] = "/dev/null";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zeb_main(static_cast<int>(args.size()), argv.data());
    return 0;
}
