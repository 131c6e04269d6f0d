#include "mesh/solid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::uint64_t rings(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_high) + 1; }
std::uint64_t columns(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_circum); }
bool has_bore(const cylinder_mesh& mesh) { return mesh.bore > 0.0; }

std::string message(const char* format, double first, double second) {
    char text[160];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

// The smallest radius of the side's vertices: that of the lowest or the
// highest sample they take, as rad2 - rad1 is positive or negative.
double smallest_radius(const cylinder_mesh& mesh) {
    double low = vertex_sample(mesh, column_at(mesh, 0), 0), high = low;
    const auto take = [&](double sample) {
        low = std::min(low, sample);
        high = std::max(high, sample);
        if (std::isnan(sample)) low = high = sample;  // refused below
    };
    if (mesh.smooth) {
        for (std::int32_t m = 0; m < mesh.n_circum; ++m) {
            const column_geometry column = column_at(mesh, m);
            for (std::int32_t k = 0; k <= mesh.n_high; ++k) take(vertex_sample(mesh, column, k));
        }
    } else {
        // Nearest sampling: one row per ring, one column per vertex column,
        // without the angles, and each column's index found once. This pass
        // runs before the file is written, on one thread.
        std::vector<std::size_t> column_index;
        column_index.reserve(static_cast<std::size_t>(mesh.n_circum));
        for (std::int32_t m = 0; m < mesh.n_circum; ++m) column_index.push_back(column_of(mesh, m));
        for (std::int32_t k = 0; k <= mesh.n_high; ++k) {
            const float* row = mesh.field + row_of(mesh, k) * mesh.xsize;
            float row_low = row[column_index[0]], row_high = row_low;
            bool row_nan = false;
            for (const std::size_t c : column_index) {
                const float sample = row[c];
                row_low = std::min(row_low, sample);
                row_high = std::max(row_high, sample);
                row_nan |= std::isnan(sample);
            }
            take(row_nan ? std::nanf("") : row_low);
            take(row_high);
        }
    }
    const double range = mesh.rad2 - mesh.rad1;
    return std::min(range * low + mesh.rad1, range * high + mesh.rad1);
}

// Whether every sample of the whole field gives a radius above the bore:
// then so does every sample the vertices take. One pass over contiguous
// samples, much cheaper than finding the vertices' own smallest radius; a
// NaN anywhere sends the check the long way.
bool whole_field_clears_bore(const cylinder_mesh& mesh) {
    const std::size_t count = static_cast<std::size_t>(mesh.xsize) * mesh.ysize;
    if (count == 0) return false;
    // Eight lanes side by side, so that the comparisons do not wait on
    // one another (and the compiler can do them as vectors).
    constexpr std::size_t lanes = 8;
    float low[lanes], high[lanes];
    int nan_seen[lanes] = {};
    for (std::size_t l = 0; l < lanes; ++l) low[l] = high[l] = mesh.field[0];
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t l = 0; l < lanes; ++l) {
            const float s = mesh.field[i + l];
            low[l] = s < low[l] ? s : low[l];
            high[l] = s > high[l] ? s : high[l];
            nan_seen[l] |= s != s;
        }
    }
    for (; i < count; ++i) {
        const float s = mesh.field[i];
        low[0] = s < low[0] ? s : low[0];
        high[0] = s > high[0] ? s : high[0];
        nan_seen[0] |= s != s;
    }
    bool any_nan = false;
    for (std::size_t l = 0; l < lanes; ++l) {
        low[0] = std::min(low[0], low[l]);
        high[0] = std::max(high[0], high[l]);
        any_nan |= nan_seen[l] != 0;
    }
    if (any_nan) return false;
    const double range = mesh.rad2 - mesh.rad1;
    return std::min(range * low[0] + mesh.rad1, range * high[0] + mesh.rad1) > mesh.bore;
}

}  // namespace

solid_counts count_solid(const cylinder_mesh& mesh) {
    const std::uint64_t side = columns(mesh) * rings(mesh);
    const std::uint64_t cap_triangles = has_bore(mesh) ? 6 * columns(mesh) : 2 * columns(mesh);
    return {side, side + end_vertex_count(mesh), 2 * columns(mesh) * (rings(mesh) - 1) + cap_triangles};
}

std::optional<std::string> solid_count_problem(const cylinder_mesh& mesh) {
    if (mesh.n_circum < 3 || mesh.n_high < 1)
        return "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n";
    return std::nullopt;
}

std::optional<std::string> solid_radius_problem(const cylinder_mesh& mesh) {
    // Smooth samples are weighted sums, which may round past the field's
    // extremes; only nearest samples take the short way.
    if (!mesh.smooth && whole_field_clears_bore(mesh)) return std::nullopt;
    const double smallest = smallest_radius(mesh);
    // Written as a negation so that a NaN sample is refused too.
    if (!(smallest > mesh.bore))
        return message("zeb: a closed solid needs every radius above %g; the smallest is %g\n", mesh.bore, smallest);
    return std::nullopt;
}

std::uint64_t side_index(const cylinder_mesh& mesh, std::int32_t m, std::int32_t k) {
    return static_cast<std::uint64_t>(m) * rings(mesh) + static_cast<std::uint64_t>(k);
}

std::uint64_t end_vertex_count(const cylinder_mesh& mesh) { return has_bore(mesh) ? 2 * columns(mesh) : 2; }

vertex end_vertex(const cylinder_mesh& mesh, std::uint64_t e) {
    if (!has_bore(mesh)) return {0.0, 0.0, e == 0 ? 0.0 : mesh.height};
    const bool top = e >= columns(mesh);
    const column_geometry g = column_at(mesh, static_cast<std::int32_t>(top ? e - columns(mesh) : e));
    return {g.cosine * mesh.bore, g.sine * mesh.bore, top ? mesh.height : 0.0};
}

std::uint64_t slot_count(const cylinder_mesh& mesh) { return columns(mesh) * rings(mesh); }

void slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out) {
    out.clear();
    const auto i = static_cast<std::int32_t>(slot / rings(mesh));
    const auto j = static_cast<std::int32_t>(slot % rings(mesh));
    const std::int32_t next = i + 1 == mesh.n_circum ? 0 : i + 1;
    if (j < mesh.n_high) {
        const std::uint64_t a = side_index(mesh, i, j), b = side_index(mesh, next, j);
        const std::uint64_t c = a + 1, d = b + 1;
        out.push_back({a, b, c});
        out.push_back({c, b, d});
        return;
    }
    const std::uint64_t ends = count_solid(mesh).side_vertices;
    const std::uint64_t bottom_a = side_index(mesh, i, 0), bottom_b = side_index(mesh, next, 0);
    const std::uint64_t top_c = side_index(mesh, i, mesh.n_high), top_d = side_index(mesh, next, mesh.n_high);
    if (!has_bore(mesh)) {
        // Fans: seen from below the bottom runs clockwise from above.
        out.push_back({ends, bottom_b, bottom_a});
        out.push_back({ends + 1, top_c, top_d});
        return;
    }
    const std::uint64_t inner_a = ends + static_cast<std::uint64_t>(i), inner_b = ends + static_cast<std::uint64_t>(next);
    const std::uint64_t inner_c = inner_a + columns(mesh), inner_d = inner_b + columns(mesh);
    // Inner wall, facing the axis.
    out.push_back({inner_a, inner_c, inner_b});
    out.push_back({inner_c, inner_d, inner_b});
    // Bottom ring, facing down.
    out.push_back({bottom_a, inner_a, inner_b});
    out.push_back({bottom_a, inner_b, bottom_b});
    // Top ring, facing up.
    out.push_back({top_c, top_d, inner_d});
    out.push_back({top_c, inner_d, inner_c});
}

vertex solid_vertex(const cylinder_mesh& mesh, std::uint64_t index, column_cache& cache) {
    const std::uint64_t side = columns(mesh) * rings(mesh);
    if (index >= side) return end_vertex(mesh, index - side);
    const auto m = static_cast<std::int32_t>(index / rings(mesh));
    const auto k = static_cast<std::int32_t>(index % rings(mesh));
    return vertex_at(mesh, cache.column(mesh, m), k);
}
