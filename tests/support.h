// Helpers shared by the tests: scratch folders, whole-file reads and writes,
// running the built commands, and catching the library's fatal failures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"

// The tests speak the library's own names.
using namespace zeb;

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::string data_path(const std::string& name);  // a file under tests/data

// A fresh folder under /tmp, removed with its contents afterwards.
class scratch_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell command line with no standard input, capturing both outputs.
run_result run_command(const std::string& command);
std::string zeb_command();
std::string fieldconv_command();
std::string quote(const std::string& text);

// The output of one in-process call: its exit status (the status it
// returned, or the fatal_error's status when an internal helper ended it),
// its result and both streams.
struct call_result {
    int status;
    int result;
    std::string out;
    std::string err;
};
call_result capture(const std::function<int()>& call);

// A scratch folder and a field to load into, by name (and variable).
class loading_test : public scratch_test {
protected:
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    call_result load(const std::string& name, const char* variable = nullptr);
};

std::string bytes(std::initializer_list<int> values);
// Little-endian 16 and 32-bit fields of hand-made headers.
std::string le16(unsigned value);
std::string le32(std::uint32_t value);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);
