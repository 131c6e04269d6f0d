#include "mesh/solid.h"

#include "fieldio/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zeb {

namespace {

std::uint64_t rings(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_high) + 1; }
// Vertex columns of the side; cells lie between column i and next_column(i)
// for i < n_circum.
std::uint64_t columns(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(vertex_columns(mesh)); }
std::uint64_t cell_columns(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_circum); }
bool is_arc(const cylinder_mesh& mesh) { return !full_turn(mesh); }
bool has_bore(const cylinder_mesh& mesh) { return mesh.bore > 0.0; }

// The two values in their shortest round-trip texts, so that a bore of
// 0.1 and a smallest radius just above or below it never print alike.
std::string message(const char* format, double first, double second) {
    return zeb::format_message(format, zeb::shortest_text(first).c_str(), zeb::shortest_text(second).c_str());
}

// The smallest radius of the side's vertices.
double smallest_radius(const cylinder_mesh& mesh) {
    sample_extremes extremes(vertex_sample(mesh, column_at(mesh, 0), 0));
    for (std::int32_t m = 0; m < vertex_columns(mesh); ++m) {
        const column_geometry column = column_at(mesh, m);
        for (std::int32_t k = 0; k <= mesh.n_high; ++k) extremes.take(vertex_sample(mesh, column, k));
    }
    return extremes.smallest_radius(mesh);
}

// Whether every sample of the whole field gives a radius above the bore:
// then so does every sample the vertices take. One pass over contiguous
// samples, cheaper than visiting the vertices, which is left for the meshes
// it cannot clear.
bool whole_field_clears_bore(const cylinder_mesh& mesh, const std::optional<sample_extremes>& whole_field) {
    if (std::size_t{mesh.xsize} * mesh.ysize == 0) return false;
    return (whole_field ? *whole_field : field_extremes(mesh)).smallest_radius(mesh) > mesh.bore;
}

}  // namespace

// A column's share of the ends: two fan triangles, or with a bore its
// quad of the inner wall and of each flat ring; an arc's bore has a band of
// quads per ring beside its two rings. Each band of an arc's walls holds a
// quad of each wall.
std::uint64_t column_end_triangles(const cylinder_mesh& mesh) {
    if (!has_bore(mesh)) return 2;
    return is_arc(mesh) ? 2 * (rings(mesh) - 1) + 4 : 6;
}
constexpr std::uint64_t wall_band_triangles = 4;

solid_counts count_solid(const cylinder_mesh& mesh) {
    const std::uint64_t side = columns(mesh) * rings(mesh);
    const std::uint64_t side_triangles = 2 * cell_columns(mesh) * (rings(mesh) - 1);
    return {side, side + end_vertex_count(mesh), side_triangles + end_triangles_before(mesh, end_slot_count(mesh))};
}

std::uint64_t end_slot_count(const cylinder_mesh& mesh) {
    return cell_columns(mesh) + (is_arc(mesh) ? rings(mesh) - 1 : 0);
}

std::uint64_t end_slot(const cylinder_mesh& mesh, std::uint64_t e) {
    return e < cell_columns(mesh) ? e * rings(mesh) + rings(mesh) - 1
                                  : cell_slot_count(mesh) + (e - cell_columns(mesh));
}

std::uint64_t end_triangles_before(const cylinder_mesh& mesh, std::uint64_t e) {
    const std::uint64_t columns_before = std::min(e, cell_columns(mesh));
    return columns_before * column_end_triangles(mesh) + (e - columns_before) * wall_band_triangles;
}

std::uint64_t most_slot_triangles(const cylinder_mesh& mesh) {
    if (is_arc(mesh) && has_bore(mesh)) return column_end_triangles(mesh);
    return 6;
}

std::optional<std::string> solid_count_problem(const cylinder_mesh& mesh) {
    if (mesh.n_circum < 3 || mesh.n_high < 1)
        return "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n";
    return std::nullopt;
}

std::optional<std::string> solid_radius_problem(const cylinder_mesh& mesh,
                                                const std::optional<sample_extremes>& whole_field) {
    // Smooth samples are weighted sums, which may round past the field's
    // extremes; only nearest samples take the short way.
    if (!mesh.smooth && whole_field_clears_bore(mesh, whole_field)) return std::nullopt;
    const double smallest = smallest_radius(mesh);
    // Written as a negation so that a NaN sample is refused too.
    if (!(smallest > mesh.bore))
        return message("zeb: a closed solid needs every radius above %s; the smallest is %s\n", mesh.bore, smallest);
    return std::nullopt;
}

// The end vertices: round a full turn two centres, or an inner bottom and
// top ring; over an arc an axis vertex on every ring (the walls meet there),
// or an inner vertex on every ring of every column (the walls join inner
// and outer vertices at the same z).
std::uint64_t end_vertex_count(const cylinder_mesh& mesh) {
    if (is_arc(mesh)) return has_bore(mesh) ? columns(mesh) * rings(mesh) : rings(mesh);
    return has_bore(mesh) ? 2 * columns(mesh) : 2;
}

end_place place_of_end(const cylinder_mesh& mesh, std::uint64_t e) {
    const auto top = static_cast<std::uint64_t>(mesh.n_high);
    if (is_arc(mesh)) {
        if (!has_bore(mesh)) return {false, 0, e};
        return {true, e / rings(mesh), e % rings(mesh)};
    }
    if (!has_bore(mesh)) return {false, 0, e == 0 ? 0 : top};
    const bool upper = e >= columns(mesh);
    return {true, upper ? e - columns(mesh) : e, upper ? top : 0};
}

vertex end_vertex(const cylinder_mesh& mesh, std::uint64_t e) {
    const end_place place = place_of_end(mesh, e);
    // The top end lies at the top ring's own z (k * height / n_high for
    // k = n_high, which may round off height), so that the cap is flat.
    const double z = z_of(mesh, static_cast<std::int32_t>(place.k));
    if (!place.on_column) return oriented(mesh, 0.0, 0.0, z);
    const column_geometry g = column_at(mesh, static_cast<std::int32_t>(place.m));
    return oriented(mesh, g.cosine * mesh.bore, g.sine * mesh.bore, z);
}

// An arc's walls take one slot per band after the columns' slots.
std::uint64_t slot_count(const cylinder_mesh& mesh) {
    return cell_columns(mesh) * rings(mesh) + (is_arc(mesh) ? rings(mesh) - 1 : 0);
}

std::uint64_t cell_slot_count(const cylinder_mesh& mesh) { return cell_columns(mesh) * rings(mesh); }

namespace {

// Band j of both walls of an arc: at column 0 facing clockwise (towards
// -y at 0 degrees), at column n_circum facing counter-clockwise; each a
// quad between the side's vertices and the axis's (or the bore's).
void add_wall_triangles(const cylinder_mesh& mesh, std::int32_t j, std::vector<triangle_indices>& out) {
    const std::uint64_t ends = count_solid(mesh).side_vertices;
    const auto inner = [&](std::int32_t m, std::int32_t k) {
        return has_bore(mesh) ? ends + grid_index(mesh, m, k) : ends + static_cast<std::uint64_t>(k);
    };
    const std::int32_t last = mesh.n_circum;
    const std::uint64_t s0 = grid_index(mesh, 0, j), i0 = inner(0, j);
    out.push_back({i0, s0, inner(0, j + 1)});
    out.push_back({s0, s0 + 1, inner(0, j + 1)});
    const std::uint64_t sn = grid_index(mesh, last, j), in = inner(last, j);
    out.push_back({in, inner(last, j + 1), sn});
    out.push_back({sn, inner(last, j + 1), sn + 1});
}

// Column i's share of an arc's ends: the bottom and top fans from the axis
// vertices of the first and last ring, or the bore's bands of quads and
// the flat rings that join it to the side.
void add_arc_end_triangles(const cylinder_mesh& mesh, std::int32_t i, std::vector<triangle_indices>& out) {
    const std::uint64_t ends = count_solid(mesh).side_vertices;
    const std::int32_t next = i + 1, top = mesh.n_high;
    const std::uint64_t bottom_a = grid_index(mesh, i, 0), bottom_b = grid_index(mesh, next, 0);
    const std::uint64_t top_c = grid_index(mesh, i, top), top_d = grid_index(mesh, next, top);
    if (!has_bore(mesh)) {
        out.push_back({ends, bottom_b, bottom_a});
        out.push_back({ends + static_cast<std::uint64_t>(top), top_c, top_d});
        return;
    }
    const auto inner = [&](std::int32_t m, std::int32_t k) { return ends + grid_index(mesh, m, k); };
    for (std::int32_t j = 0; j < top; ++j) {  // the bore, facing the axis
        out.push_back({inner(i, j), inner(i, j + 1), inner(next, j)});
        out.push_back({inner(i, j + 1), inner(next, j + 1), inner(next, j)});
    }
    out.push_back({bottom_a, inner(i, 0), inner(next, 0)});
    out.push_back({bottom_a, inner(next, 0), bottom_b});
    out.push_back({top_c, top_d, inner(next, top)});
    out.push_back({top_c, inner(next, top), inner(i, top)});
}

void add_slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out) {
    if (slot >= cell_slot_count(mesh)) {
        add_wall_triangles(mesh, static_cast<std::int32_t>(slot - cell_slot_count(mesh)), out);
        return;
    }
    const auto i = static_cast<std::int32_t>(slot / rings(mesh));
    const auto j = static_cast<std::int32_t>(slot % rings(mesh));
    const std::int32_t next = next_column(mesh, i);
    if (j < mesh.n_high) {
        const std::uint64_t a = grid_index(mesh, i, j), b = grid_index(mesh, next, j);
        const std::uint64_t c = a + 1, d = b + 1;
        out.push_back({a, b, c});
        out.push_back({c, b, d});
        return;
    }
    if (is_arc(mesh)) {
        add_arc_end_triangles(mesh, i, out);
        return;
    }
    const std::uint64_t ends = count_solid(mesh).side_vertices;
    const std::uint64_t bottom_a = grid_index(mesh, i, 0), bottom_b = grid_index(mesh, next, 0);
    const std::uint64_t top_c = grid_index(mesh, i, mesh.n_high), top_d = grid_index(mesh, next, mesh.n_high);
    if (!has_bore(mesh)) {
        // Fans: seen from below the bottom runs clockwise from above.
        out.push_back({ends, bottom_b, bottom_a});
        out.push_back({ends + 1, top_c, top_d});
        return;
    }
    const std::uint64_t inner_a = ends + static_cast<std::uint64_t>(i),
                        inner_b = ends + static_cast<std::uint64_t>(next);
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

}  // namespace

std::optional<cell_run> side_cell_run(const cylinder_mesh& mesh, std::uint64_t slot, std::uint64_t last) {
    if (slot >= cell_slot_count(mesh)) return std::nullopt;
    const auto i = static_cast<std::int32_t>(slot / rings(mesh)), j = static_cast<std::int32_t>(slot % rings(mesh));
    if (j >= mesh.n_high) return std::nullopt;
    const std::uint64_t column_cells_end =
        static_cast<std::uint64_t>(i) * rings(mesh) + static_cast<std::uint64_t>(mesh.n_high);
    return cell_run{i, j, std::min(last, column_cells_end)};
}

void slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out) {
    out.clear();
    add_slot_triangles(mesh, slot, out);
    // A mirrored mesh turns every face inside out unless its triangles run
    // the other way round.
    if (mesh.mirror)
        for (triangle_indices& t : out) std::swap(t.b, t.c);
}

vertex solid_vertex(const cylinder_mesh& mesh, std::uint64_t index, column_cache& cache) {
    const std::uint64_t side = columns(mesh) * rings(mesh);
    if (index >= side) return end_vertex(mesh, index - side);
    const auto m = static_cast<std::int32_t>(index / rings(mesh));
    const auto k = static_cast<std::int32_t>(index % rings(mesh));
    return vertex_at(mesh, cache.column(mesh, m), k);
}

}  // namespace zeb
