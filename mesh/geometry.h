// The bumpy cylinder's geometry, shared by every output kind.
//
// The heightfield is wrapped once around the z axis: heightfield column 0
// lies at angle 0 on the positive x axis, columns advance counter-clockwise
// seen from above, row 0 lies on the bottom ring. A sample s sets the
// vertex's radius to (rad2 - rad1) * s + rad1.
//
// The mesh has n_circum x n_high cells. Cell (i, j) has the corners
// A = (column i, ring j), B = (i + 1, j), C = (i, j + 1), D = (i + 1, j + 1)
// and is two triangles, A B C then C B D, counter-clockwise seen from
// outside. Vertex column n_circum and ring n_high take their samples from
// heightfield column 0 and row 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zeb {

// Everything a mesh is made from, passed to the writers as one value.
struct cylinder_mesh {
    const float* field = nullptr;  // row-major, xsize * ysize samples
    std::uint32_t xsize = 0;
    std::uint32_t ysize = 0;
    double rad1 = 1.0;    // radius of a sample of 0
    double rad2 = 2.0;    // radius of a sample of 1
    double height = 1.0;  // from z = 0 to z = height
    std::int32_t n_circum = 10;
    std::int32_t n_high = 10;
    double bore = 0.0;  // radius of the bore of a solid; 0 for none

    // How rings sample rows and vertices sample the field.
    bool upright = false;  // the field's first row on the top ring, its last towards the bottom
    bool no_wrap = false;  // rows from the first on the bottom ring to the last on the top ring
    bool smooth = false;   // interpolate (or average) instead of taking the sample at or below
    // How the mesh is placed: reflected in the xz plane (y becomes -y, every
    // face kept outward by reversing its triangles), and with y up instead
    // of z ((x, y, z) written as (x, z, -y), a rotation).
    bool mirror = false;
    bool up_y = false;
    // The columns span this many degrees from +x (0 < arc <= 360). Below a
    // full turn they do not wrap: vertex column m samples heightfield
    // position m * (xsize - 1) / n_circum, so the picture's first and last
    // columns lie on the two cut edges, and column n_circum is a column of
    // its own.
    double arc = 360.0;
    // What the solids carry beside positions: texture coordinates (u round
    // the columns, v up the rings, both 0..1) and smooth vertex normals; and
    // the picture the coordinates map, by name and as its file's bytes.
    bool uv = false;
    bool normals = false;
    const char* texture = nullptr;
    std::string_view texture_bytes = {};
    // The picture's EXIF orientation (1 to 8): the heights stand as it is
    // shown, the texture's bytes as it is stored, and its coordinates follow.
    int texture_orientation = 1;
};

// Whether the columns close a full turn (column n_circum is column 0).
inline bool full_turn(const cylinder_mesh& mesh) { return !(mesh.arc < 360.0); }

struct vertex {
    double x, y, z;
};

// What one vertex column contributes to its vertices: the angle's cosine
// and sine, the heightfield column it samples, and that column's exact
// position m * xsize / n_circum for smooth sampling.
struct column_geometry {
    double cosine, sine;
    std::size_t column;
    double position;
};

// The radius of a sample s: (rad2 - rad1) * s + rad1, the one formula every
// vertex and every radius check uses.
inline double radius_of(const cylinder_mesh& mesh, double sample) {
    return (mesh.rad2 - mesh.rad1) * sample + mesh.rad1;
}

// The lowest and the highest of some samples; a NaN among them makes both
// NaN, so that every check on them refuses it. Radii are linear in the
// sample, so these two bound every vertex's radius (a weighted smooth
// sample lies between them too).
struct sample_extremes {
    double low, high;

    explicit sample_extremes(double first) : low(first), high(first) {}
    void take(double sample) {
        low = std::min(low, sample);
        high = std::max(high, sample);
        if (std::isnan(sample)) low = high = sample;
    }
    // The radii of the two, smaller and farther from the axis.
    double smallest_radius(const cylinder_mesh& mesh) const {
        return std::min(radius_of(mesh, low), radius_of(mesh, high));
    }
    double farthest_radius(const cylinder_mesh& mesh) const {
        return std::max(std::fabs(radius_of(mesh, low)), std::fabs(radius_of(mesh, high)));
    }
};

// The extremes of the whole field, which holds at least one sample.
sample_extremes field_extremes(const cylinder_mesh& mesh);

// The column after vertex column i of a closed mesh, whose closing column
// is column 0 itself; and any column number taken round the circumference.
inline std::int32_t next_column(const cylinder_mesh& mesh, std::int32_t i) {
    return i + 1 == mesh.n_circum && full_turn(mesh) ? 0 : i + 1;
}
// The vertex columns of a closed mesh: n_circum round a full turn, one more
// for an arc.
inline std::int32_t vertex_columns(const cylinder_mesh& mesh) { return mesh.n_circum + (full_turn(mesh) ? 0 : 1); }
inline std::int32_t wrapped_column(const cylinder_mesh& mesh, std::int32_t m) {
    return ((m % mesh.n_circum) + mesh.n_circum) % mesh.n_circum;
}

// The number of grid vertex (m, k) when the vertices are numbered column by
// column, n_high + 1 rings to a column: m * (n_high + 1) + k.
inline std::uint64_t grid_index(const cylinder_mesh& mesh, std::int32_t m, std::int32_t k) {
    return static_cast<std::uint64_t>(m) * (static_cast<std::uint64_t>(mesh.n_high) + 1) +
           static_cast<std::uint64_t>(k);
}

// A position (or a normal) as it is written: with up_y, (x, z, -y). The
// subtraction from 0 keeps a 0 from turning into -0.
inline vertex oriented(const cylinder_mesh& mesh, double x, double y, double z) {
    if (!mesh.up_y) return {x, y, z};
    return {x, z, 0.0 - y};
}

// Vertex column m, 0 <= m <= n_circum. Column n_circum lies at the full turn
// of the triangle files, 6.28318530717959 (a fifteen-digit value above the
// double nearest to 2 pi), so its y prints as 3.3078e-15, not 0; the closed
// solids use column 0 in its place.
column_geometry column_at(const cylinder_mesh& mesh, std::int32_t m);

// Just the heightfield column of vertex column m, for nearest sampling.
std::size_t column_of(const cylinder_mesh& mesh, std::int32_t m);

// Heightfield row of vertex ring k, 0 <= k <= n_high, for nearest
// sampling. By default ring k takes row (k mod n_high) * ysize / n_high
// truncated, so the top ring wraps to row 0; with no_wrap it takes
// k * (ysize - 1) / n_high truncated, the top ring the last row. upright
// counts the rings down from the top: ring k samples as ring n_high - k.
std::size_t row_of(const cylinder_mesh& mesh, std::int32_t k);

// The same row position before truncation, for smooth sampling.
double row_position(const cylinder_mesh& mesh, std::int32_t k);

// The sample a vertex of column `column` on ring k takes: the nearest one,
// or with smooth sampling, per direction, the bilinear interpolation of the
// neighbouring samples where cells are no larger than the samples' spacing
// and the mean of the samples within half a cell of the vertex where they
// are larger (a box filter, so that nothing aliases). Columns always wrap
// around; rows wrap unless no_wrap is set, and are clipped to the field then.
double vertex_sample(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k);

// The radius of that vertex: (rad2 - rad1) * sample + rad1.
double vertex_radius(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k);

double z_of(const cylinder_mesh& mesh, std::int32_t k);

// The vertex of column m on ring k.
vertex vertex_at(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k);

// What the vertices of ring k share: z, and for nearest sampling the start
// of the heightfield row they sample (row_of(k) * xsize; 0 when smooth).
struct ring_geometry {
    double z;
    std::size_t row_start;
};

// The geometry of rings [low, high], computed once for a run of vertices
// that meets each ring in every column.
struct ring_table {
    std::int32_t low = 0;
    std::vector<ring_geometry> rings;
    const ring_geometry& operator[](std::int32_t k) const { return rings[static_cast<std::size_t>(k - low)]; }
};

ring_table rings_between(const cylinder_mesh& mesh, std::int32_t low, std::int32_t high);

// The rings that items [first, last) of a column-by-column walk meet, with
// `per_column` items to a column and item j of a column meeting rings j and
// j + 1 (at most n_high): every ring once the items reach into a second
// column.
ring_table rings_of_items(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::uint64_t per_column);

// vertex_at(mesh, column, k), bit for bit, from ring k's geometry.
inline vertex vertex_on_ring(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k,
                             const ring_geometry& ring) {
    if (mesh.smooth) return vertex_at(mesh, column, k);
    const double radius = radius_of(mesh, mesh.field[ring.row_start + column.column]);
    return oriented(mesh, column.cosine * radius, column.sine * radius, ring.z);
}

// Calls put_column(m, k0, k1, rings) for side grid points [first, last),
// numbered m * (n_high + 1) + k, a column at a time: rings [k0, k1) of
// column m. With `need_rings`, `rings` holds their geometry, from a table
// made once for a range of two columns or more (it is then no longer than
// half the range) and once a column otherwise; without, it is empty.
template <typename PutColumn>
void for_each_grid_column(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, bool need_rings,
                          PutColumn&& put_column) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    ring_table rings;
    const bool one_table = need_rings && last > first && last - first >= 2 * ring_count;
    if (one_table) rings = rings_between(mesh, 0, mesh.n_high);
    for (std::uint64_t at = first; at < last;) {
        const auto m = static_cast<std::int32_t>(at / ring_count);
        const std::uint64_t column_start = static_cast<std::uint64_t>(m) * ring_count;
        const std::uint64_t end = std::min(last, column_start + ring_count);
        const auto k0 = static_cast<std::int32_t>(at - column_start),
                   k1 = static_cast<std::int32_t>(end - column_start);
        if (need_rings && !one_table) rings = rings_between(mesh, k0, k1 - 1);
        put_column(m, k0, k1, static_cast<const ring_table&>(rings));
        at = end;
    }
}

// Values (vertices, their texts) of one vertex column over rings
// [low, high]: the writers walk a column's cells bottom-up, and a column's
// right-hand corners are the next column's left-hand ones.
template <typename T>
struct column_values {
    std::int32_t column = -1;
    std::int32_t low = 0, high = -1;
    std::vector<T> values;  // ring k at values[k - low]

    bool holds(std::int32_t m, std::int32_t from, std::int32_t to) const {
        return column == m && low <= from && to <= high;
    }
    const T& operator[](std::int32_t k) const { return values[static_cast<std::size_t>(k - low)]; }

    // Replaces the values with make(k) for rings [from, to] of column m.
    template <typename Make>
    void fill(std::int32_t m, std::int32_t from, std::int32_t to, Make&& make) {
        column = m;
        low = from;
        high = to;
        values.clear();
        for (std::int32_t k = from; k <= to; ++k) values.push_back(make(k));
    }
};

// The unit normal of triangle a b c by the right-hand rule; zero for a
// triangle without area. unit_cross gives it from the edges b - a, c - a.
vertex triangle_normal(const vertex& a, const vertex& b, const vertex& c);
inline vertex unit_cross(const vertex& u, const vertex& v) {
    const vertex n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0)) return {0.0, 0.0, 0.0};
    return {n.x / length, n.y / length, n.z / length};
}

// Cell (i, j), corners A B C D, as its two triangles in file order: A B C,
// then C B D; mirrored, each the other way round (A C B, C D B), so that
// every face stays outward. Corners may be vertices or indices.
template <typename Corner, typename Put>
inline void put_cell_triangles(const cylinder_mesh& mesh, const Corner& a, const Corner& b, const Corner& c,
                               const Corner& d, Put&& put) {
    if (mesh.mirror) {
        put(a, c, b);
        put(c, d, b);
    } else {
        put(a, b, c);
        put(c, b, d);
    }
}

// One step up a column of corners: an index, or a corner type of its own
// with increment() (a decimal text of an index).
inline void step_up(std::uint64_t& index) { ++index; }
template <typename Corner>
inline void step_up(Corner& corner) {
    corner.increment();
}

// `count` cells up a column, from the one whose lower corners are a (left)
// and b (right), as put_cell_triangles gives them: a cell's upper corners
// are one above its lower ones, and the next cell's lower ones.
template <typename Corner, typename Put>
inline void put_column_cells(const cylinder_mesh& mesh, Corner a, Corner b, std::uint64_t count, Put&& put) {
    Corner c = a, d = b;
    step_up(c);
    step_up(d);
    for (std::uint64_t n = 0; n < count; ++n) {
        put_cell_triangles(mesh, a, b, c, d, put);
        a = c;
        b = d;
        step_up(c);
        step_up(d);
    }
}

}  // namespace zeb
