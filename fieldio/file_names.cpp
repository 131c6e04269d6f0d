/*
 * Works out whether a name stands for an already open descriptor, and whether two names lead to
 * one place. named_descriptor makes the first decision, and the stat and comparison functions
 * build on it; only the suffix test stands apart. The direction travels with each name because "-"
 * means a different descriptor when read than when written. Nothing here opens a file or keeps
 * state.
 */
#include "fieldio/file_names.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>

namespace zeb {

namespace {

// Digits only, as the kernel names them: "/dev/fd/03" or "/dev/fd/3x" is
// an ordinary name.
std::optional<int> descriptor_number(const char* digits) {
    // An empty number is refused, and so is a leading zero, but "0" alone passes.
    if (*digits == '\0' || (digits[0] == '0' && digits[1] != '\0')) return std::nullopt;
    long value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits stops early: 2147483648 is refused at
        // its tenth digit.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

struct fixed_name {
    const char* name;
    int descriptor;
};

constexpr fixed_name fixed_names[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
constexpr const char* numbered_prefixes[] = {"/dev/fd/", "/proc/self/fd/"};

}  // namespace

std::optional<int> named_descriptor(const char* name, bool for_output) {
    if (std::strcmp(name, "-") == 0) return for_output ? STDOUT_FILENO : STDIN_FILENO;
    for (const fixed_name& entry : fixed_names)
        if (std::strcmp(name, entry.name) == 0) return entry.descriptor;
    for (const char* prefix : numbered_prefixes) {
        const std::size_t length = std::strlen(prefix);
        // A matching prefix settles the answer: "/dev/fd/3x" gives nothing at once.
        if (std::strncmp(name, prefix, length) == 0) return descriptor_number(name + length);
    }
    return std::nullopt;
}

bool writes_standard_output(const char* name) { return named_descriptor(name, true) == STDOUT_FILENO; }

bool stat_of_name(const char* name, bool for_output, struct stat& st) {
    if (const std::optional<int> descriptor = named_descriptor(name, for_output)) return fstat(*descriptor, &st) == 0;
    return stat(name, &st) == 0;
}

bool same_file(const char* input, const char* output) {
    struct stat a {
    }, b{};
    // An output that does not exist yet fails its stat, so there is nothing to overwrite.
    if (!zeb::stat_of_name(input, false, a) || !zeb::stat_of_name(output, true, b)) return false;
    // A terminal or pipe on both sides is no file to overwrite.
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ends_with_any_case(const char* name, const char* suffix) {
    const std::size_t length = std::strlen(name), wanted = std::strlen(suffix);
    if (length < wanted) return false;
    for (std::size_t i = 0; i < wanted; ++i)
        if (std::tolower(static_cast<unsigned char>(name[length - wanted + i])) != suffix[i]) return false;
    return true;
}

bool same_destination(const char* a, bool a_output, const char* b, bool b_output) {
    const std::optional<int> descriptor_a = named_descriptor(a, a_output), descriptor_b = named_descriptor(b, b_output);
    if (descriptor_a && descriptor_b) return *descriptor_a == *descriptor_b;
    if (!descriptor_a && !descriptor_b && std::strcmp(a, b) == 0) return true;
    struct stat sa {
    }, sb{};
    const bool a_exists = stat_of_name(a, a_output, sa), b_exists = stat_of_name(b, b_output, sb);
    if (a_exists && b_exists) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A name that exists cannot be one that does not, and a descriptor has no path to compare
    // below.
    if (a_exists || b_exists || descriptor_a || descriptor_b) return false;
    // Neither name exists, so paths are compared: "out.png" and "./out.png" come out equal. The
    // error_code overloads report failure without throwing.
    std::error_code error_a, error_b;
    const std::filesystem::path path_a =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, error_a), error_a);
    const std::filesystem::path path_b =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, error_b), error_b);
    return !error_a && !error_b && path_a == path_b;
}

}  // namespace zeb
