// Octave text matrix: four "# key: value" header lines, then one line per
// heightfield row with every sample as "%e ". Values are written unscaled.
//
// Read: Octave's text format as `save` writes it by default (and as the
// writer here does): variables, each a "# name:" line, a "# type:" line and
// for a matrix "# rows:" and "# columns:" lines, then the values row by
// row. The first real matrix of at least 2 x 2 is taken, or the one named
// (a scalar too); NaN, NA and Inf read as such.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// One variable of the file: its name, type, size and where its values
// start and end.
struct octave_variable {
    std::string name, type;
    long long rows = -1, columns = -1;
    std::size_t values = 0, end = 0;
};

std::string_view header_value(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) != key) return {};
    std::string_view value = line.substr(key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    return value;
}

std::vector<octave_variable> octave_variables(const std::string& text) {
    std::vector<octave_variable> variables;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t line_end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, line_end - at);
        if (line.substr(0, 1) == "#") {
            if (const std::string_view name = header_value(line, "# name: "); !name.empty()) {
                if (!variables.empty()) variables.back().end = at;
                variables.push_back({std::string(name), "", -1, -1, 0, 0});
            } else if (!variables.empty()) {
                if (const std::string_view type = header_value(line, "# type: "); !type.empty())
                    variables.back().type = type;
                if (const std::string_view rows = header_value(line, "# rows: "); !rows.empty())
                    variables.back().rows = std::atoll(std::string(rows).c_str());
                if (const std::string_view columns = header_value(line, "# columns: "); !columns.empty())
                    variables.back().columns = std::atoll(std::string(columns).c_str());
            }
        } else if (!variables.empty() && variables.back().values == 0) {
            variables.back().values = at;
        }
        at = line_end + 1;
    }
    if (!variables.empty()) variables.back().end = text.size();
    return variables;
}

// A scalar is a 1 x 1 matrix.
void size_scalars(std::vector<octave_variable>& variables) {
    for (octave_variable& v : variables)
        if (v.type == "scalar") v.rows = v.columns = 1;
}

bool is_real_matrix(const octave_variable& v) {
    return (v.type == "matrix" || v.type == "scalar") && v.rows >= 0 && v.columns >= 0;
}

std::string describe(const octave_variable& v) {
    if (v.rows >= 0 && v.columns >= 0)
        return v.name + " (" + std::to_string(v.rows) + "x" + std::to_string(v.columns) + " " + v.type + ")";
    return v.name + " (" + (v.type.empty() ? "no type" : v.type) + ")";
}

// The next value from p, NA and NaN as NaN; nothing at the end.
std::optional<double> next_value(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    if (p >= end) return std::nullopt;
    if (end - p >= 2 && p[0] == 'N' && p[1] == 'A' && (end - p == 2 || p[2] == ' ' || p[2] == '\n' || p[2] == '\r')) {
        p += 2;
        return std::numeric_limits<double>::quiet_NaN();
    }
    char* stop = nullptr;
    const double value = std::strtod(p, &stop);
    if (stop == p || stop > end) return std::nullopt;
    p = stop;
    return value;
}

}  // namespace

bool is_octave_text(const unsigned char* head, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(head), size);
    return text.substr(0, 19) == "# Created by Octave" || text.substr(0, 8) == "# name: ";
}

int read_octave_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                     const read_options& options) {
    std::string text;
    if (!read_rest(file, text)) fail("Could not read Octave file %s: %s\n", name, std::strerror(errno));
    std::vector<octave_variable> variables = octave_variables(text);
    size_scalars(variables);
    const char* variable = options.variable;
    const octave_variable* chosen = nullptr;
    std::string seen;
    for (const octave_variable& v : variables) {
        const bool wanted = variable != nullptr ? v.name == variable && is_real_matrix(v)
                                                : is_real_matrix(v) && v.rows >= 2 && v.columns >= 2;
        if (wanted) {
            chosen = &v;
            break;
        }
        seen += (seen.empty() ? "" : ", ") + describe(v);
    }
    if (chosen == nullptr) {
        if (variable != nullptr)
            fail("Octave file %s holds no real matrix %s; it holds: %s\n", name, printable(variable).c_str(),
                 seen.empty() ? "nothing" : printable(seen).c_str());
        fail("Octave file %s holds no real matrix of at least 2 x 2; it holds: %s\n", name,
             seen.empty() ? "nothing" : printable(seen).c_str());
    }
    if (chosen->rows > UINT32_MAX || chosen->columns > UINT32_MAX)
        fail("Octave file %s: %s is larger than a heightfield can be\n", name, printable(chosen->name).c_str());
    const std::uint64_t samples =
        static_cast<std::uint64_t>(chosen->rows) * static_cast<std::uint64_t>(chosen->columns);
    const std::size_t start = chosen->values != 0 ? chosen->values : chosen->end;
    // Every value takes a digit and a blank at the least.
    if (samples > (chosen->end - start) / 2 + 1)
        fail("Octave file %s: %s claims %lld x %lld values, more than its %zu bytes can hold\n", name,
             printable(chosen->name).c_str(), chosen->rows, chosen->columns, chosen->end - start);
    if (!reserve_samples(field, samples)) fail_heightfield_allocation(samples);
    field.clear();
    const char* p = text.data() + start;
    const char* end = text.data() + chosen->end;
    while (field.size() < samples)
        if (const std::optional<double> value = next_value(p, end))
            field.push_back(static_cast<float>(*value));
        else
            break;
    if (field.size() < samples)
        fail("Octave file %s: %s holds %llu values where its header claims %llu\n", name,
             printable(chosen->name).c_str(), static_cast<unsigned long long>(field.size()),
             static_cast<unsigned long long>(samples));
    xsize = static_cast<std::uint32_t>(chosen->columns);
    ysize = static_cast<std::uint32_t>(chosen->rows);
    say(line_kind::report, "Octave file %s: [%d x %d] %s\n", name, static_cast<int>(xsize), static_cast<int>(ysize),
        printable(chosen->name).c_str());
    return 0;
}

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
