// Every input kept in fuzz/regressions/<target>/ goes through the same call
// as its fuzz target, in the ordinary build (and the sanitizer build):
// none may crash, hang or break the target's invariant.
#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "fuzz_inputs.h"
#include "support.h"

namespace {

const std::map<std::string, bool (*)(const std::uint8_t*, std::size_t)> targets = {
    {"read_by_content",
     [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_by_content_input); }},
    {"read_pot", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_pot_from); }},
    {"read_tga16", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_tga16_from); }},
    {"read_png", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_png_from); }},
    {"read_jpeg", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_jpeg_from); }},
    {"read_tiff", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_tiff_from); }},
    {"read_mat5", [](const std::uint8_t* d, std::size_t n) { return fuzz_heightfield_input(d, n, read_mat5_input); }},
    {"read_tga_rgb", fuzz_tga_rgb_input},
};

class FuzzRegressions : public scratch_test {
protected:
    // The command line's scratch folder, inside this test's own.
    const fuzz_scratch& scratch() {
        if (scratch_.folder.empty()) {
            scratch_.folder = path("work/scratch");
            std::filesystem::create_directories(scratch_.folder);
            scratch_.texture_png = std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded";
            scratch_.texture_jpeg = "\xff\xd8\xff not decoded";
        }
        return scratch_;
    }
    fuzz_scratch scratch_;
};

}  // namespace

// The targets CMake builds and the scripts fuzz are the lines of
// fuzz/targets.txt; each has its call here (zeb_args has its own below).
TEST(FuzzTargets, TheListIsTheTargetsReplayedHere) {
    std::istringstream list(read_file(std::string(SOURCE_DIR) + "/fuzz/targets.txt"));
    std::set<std::string> listed;
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') listed.insert(line.substr(0, line.find(' ')));
    std::set<std::string> replayed = {"zeb_args"};
    for (const auto& [name, call] : targets) replayed.insert(name);
    EXPECT_EQ(listed, replayed);
    for (const std::string& name : listed)
        EXPECT_TRUE(std::filesystem::exists(std::string(SOURCE_DIR) + "/fuzz/fuzz_" + name + ".cpp")) << name;
}

TEST_F(FuzzRegressions, EveryKeptInputRunsCleanly) {
    const std::uint64_t ceiling = max_heightfield_samples;
    int replayed = 0;
    write_file(path("field.pgm"), std::string("P5\n3 2\n255\n\x00\x80\xff\x40\xc0\x20", 17));
    for (const auto& folder : std::filesystem::directory_iterator(FUZZ_REGRESSIONS)) {
        const std::string target = folder.path().filename();
        for (const auto& input : std::filesystem::directory_iterator(folder.path())) {
            const std::string bytes = read_file(input.path());
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            bool held = true;
            capture([&] {
                if (target == "zeb_args") {
                    held = fuzz_zeb_arguments(data, bytes.size(), path("field.pgm"), scratch());
                } else {
                    const auto call = targets.find(target);
                    if (call == targets.end()) {
                        ADD_FAILURE() << "no target named " << target;
                        return 0;
                    }
                    held = call->second(data, bytes.size());
                }
                return 0;
            });
            EXPECT_TRUE(held) << input.path();
            ++replayed;
        }
    }
    max_heightfield_samples = ceiling;
    EXPECT_GE(replayed, 5);
}

// Every command line the fuzzer can make writes only into the scratch
// folder, which is empty again after each input: every kept seed, and
// arguments built to take the names' places or to climb out of it.
TEST_F(FuzzRegressions, TheCommandLineTargetWritesOnlyItsScratchFolder) {
    const std::string field = path("field.pgm");
    write_file(field, std::string("P5\n3 2\n255\n\x00\x80\xff\x40\xc0\x20", 17));
    const std::string work = path("work");
    std::filesystem::create_directory(work);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    std::vector<std::string> inputs;
    for (const auto& input : std::filesystem::directory_iterator(std::string(FUZZ_REGRESSIONS) + "/../seeds/zeb_args"))
        inputs.push_back(read_file(input.path()));
    for (const char* option : {"--bore", "--threads", "--format", "--range", "--arc", "--up", "--var", "--preview",
                               "--preview-size", "--texture", "--"})
        inputs.push_back(std::string(option) + '\0' + field + '\0' + "written.raw" + '\0' + "1");
    inputs.push_back(std::string("--preview=../climbed.png"));
    const std::string textured("\x03--texture\0t.png\0--preview\0look.png", 35);
    inputs.push_back(textured);
    for (const std::string& input : inputs) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
        capture([&] { return fuzz_zeb_arguments(bytes, input.size(), field, scratch()) ? 0 : 1; });
        EXPECT_EQ(names_in(work), std::vector<std::string>{"scratch"}) << input;
        EXPECT_EQ(names_in(work + "/scratch"), std::vector<std::string>{}) << input;
    }
    // The last run wrote its OBJ, the material file and the preview there.
    std::vector<std::string> written = scratch().last_written;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"look.png", "m.mtl", "m.obj"}));
    std::filesystem::current_path(before);
    EXPECT_GE(inputs.size(), 10u);
}
