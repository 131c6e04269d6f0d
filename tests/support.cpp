/*
 * Runs commands and library calls for the tests and hands back what they printed as strings to
 * compare. A shell command goes through output files in a folder of its own, while an in-process
 * call has its streams redirected by GoogleTest. The remaining helpers build paths and exact byte
 * strings for hand-made files.
 */
#include "support.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// the same here.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string data_path(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

void scratch_test::SetUp() {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array, copied
    // to dir_ afterwards.
    char pattern[] = "/tmp/zebtest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
}

void scratch_test::TearDown() { std::filesystem::remove_all(dir_); }

std::string quote(const std::string& text) {
    std::string quoted = "'";
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds \'
    // and reopens it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

run_result run_command(const std::string& command) {
    char pattern[] = "/tmp/zebrun.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {-1, "", "mkdtemp failed"};
    const std::string dir = pattern;
    // The parentheses make the redirections cover the whole line, also when it holds several
    // commands.
    const std::string full = "( " + command + " ) </dev/null >" + dir + "/out 2>" + dir + "/err";
    const int raw = std::system(full.c_str());
    // A shell ended by a signal has no exit status and gives -1. Both files are read before the
    // folder goes.
    run_result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir + "/out"), read_file(dir + "/err")};
    std::filesystem::remove_all(dir);
    return result;
}

std::string zeb_command() { return ZEB_BIN; }
std::string fieldconv_command() { return FIELDCONV_BIN; }

call_result capture(const std::function<int()>& call) {
    call_result result{0, 0, "", ""};
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The library's entry points return their failure's status; the
    // internal helpers under them (and the mesh writers) throw it.
    try {
        result.result = call();
        // Only a positive result counts as a failure status; a negative one stays visible in
        // result alone.
        result.status = result.result > 0 ? result.result : 0;
    } catch (const fatal_error& error) {
        result.status = error.status;
    }
    std::fflush(stdout);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

std::string le16(unsigned value) {
    return bytes({static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff)});
}
// Low half first: 0x01020304 gives the bytes 04 03 02 01.
std::string le32(std::uint32_t value) { return le16(value & 0xffff) + le16(value >> 16); }

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

call_result loading_test::load(const std::string& name, const char* variable) {
    return capture([&] {
        return variable != nullptr ? load_variable(field, xsize, ysize, name.c_str(), variable)
                                   : load_by_extension(field, xsize, ysize, name.c_str());
    });
}
