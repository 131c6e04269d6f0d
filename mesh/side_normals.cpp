#include "mesh/side_normals.h"

#include <algorithm>
#include <cmath>

namespace {

// The positions of rings [low, high] of vertex column m (taken round the
// circumference); none beyond an arc's cut edges.
struct column_span {
    std::int32_t low = 0;
    std::vector<vertex> vertices;
    bool present = true;

    void compute(const cylinder_mesh& mesh, std::int32_t m, const ring_table& rings, std::int32_t first_ring,
                 std::int32_t last_ring) {
        low = first_ring;
        vertices.clear();
        present = full_turn(mesh) || (m >= 0 && m <= mesh.n_circum);
        if (!present) return;
        const column_geometry g = column_at(mesh, full_turn(mesh) ? wrapped_column(mesh, m) : m);
        for (std::int32_t k = first_ring; k <= last_ring; ++k) vertices.push_back(vertex_on_ring(mesh, g, k, rings[k]));
    }
    const vertex& operator[](std::int32_t k) const { return vertices[static_cast<std::size_t>(k - low)]; }
};

// acos(x) within 2e-8 (Abramowitz and Stegun 4.4.46): a weight that close
// moves a normal by far less than its texts show, at a fraction of libm's
// acos, which took a quarter of mesh2's time.
double weight_angle(double x) {
    const double a = std::fabs(x);
    const double p = 1.5707963050 +
                     a * (-0.2145988016 +
                          a * (0.0889789874 +
                               a * (-0.0501743046 +
                                    a * (0.0308918810 + a * (-0.0170881256 + a * (0.0066700901 + a * -0.0012624911))))));
    const double angle = std::sqrt(1.0 - a) * p;
    return x < 0.0 ? M_PI - angle : angle;
}

vertex minus(const vertex& a, const vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const vertex& a, const vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const vertex& a) { return std::sqrt(dot(a, a)); }

// A triangle's unit normal (right-hand rule) and its angles at its three
// corners: each weighs the normal at its corner, so that the two triangles
// of a split cell count, at a shared corner, as much as the one triangle
// that holds a cell's whole corner, and the normals come out symmetric.
// Triangles without area add nothing. Worked out once a triangle, for the
// vertices at its corners.
struct weighted_face {
    vertex n;
    double angle[3];
    bool has_area;
};

// The angle whose cosine is dot / lengths.
double angle_of(double dot_product, double lengths) {
    return weight_angle(std::clamp(dot_product / lengths, -1.0, 1.0));
}

// A triangle's edges b - a, c - a and c - b, and their lengths.
struct triangle_edges {
    vertex ab, ac, bc;
    double l_ab, l_ac, l_bc;
};

// The corners' cosines take the edges with the signs each corner sees them
// by (b - a at a, a - b at b), which change no bit of the products.
weighted_face weigh(const triangle_edges& e) {
    weighted_face face{unit_cross(e.ab, e.ac), {0.0, 0.0, 0.0}, true};
    if (face.n.x == 0.0 && face.n.y == 0.0 && face.n.z == 0.0) {
        face.has_area = false;
        return face;
    }
    face.angle[0] = angle_of(dot(e.ab, e.ac), e.l_ab * e.l_ac);
    face.angle[1] = angle_of(0.0 - dot(e.ab, e.bc), e.l_ab * e.l_bc);
    face.angle[2] = angle_of(dot(e.ac, e.bc), e.l_ac * e.l_bc);
    return face;
}

void add(vertex& sum, const weighted_face& face, int corner) {
    if (!face.has_area) return;
    sum.x += face.angle[corner] * face.n.x;
    sum.y += face.angle[corner] * face.n.y;
    sum.z += face.angle[corner] * face.n.z;
}

// The weighted normals of a column's vertices, summed as the cells around
// them are weighed (ring k at k - low).
struct column_sums {
    std::int32_t low = 0;
    std::vector<vertex> sums;

    void clear(std::int32_t first_ring, std::int32_t last_ring) {
        low = first_ring;
        sums.assign(static_cast<std::size_t>(last_ring - first_ring + 1), vertex{0.0, 0.0, 0.0});
    }
    vertex& operator[](std::int32_t k) { return sums[static_cast<std::size_t>(k - low)]; }
};

// Weighs the cells between two vertex columns over rings [low, high) (cell
// j: A B C and C B D), each once, adding their faces to the sums of their
// corners. A vertex's sum thus takes its faces in one order wherever a
// run starts: the cells on its left, then those on its right, each side
// upward. None beyond an arc's cut edges.
void add_cells(const column_span& left, const column_span& right, std::int32_t low, std::int32_t high, column_sums& left_sums,
               column_sums& right_sums) {
    if (!left.present || !right.present || low >= high) return;
    // Each edge is worked out once: a cell's diagonal serves both its
    // triangles (with the sign each sees it by, which leaves its length's
    // bits alone), and its top edge is the next cell's bottom one.
    vertex bottom = minus(right[low], left[low]);
    double l_bottom = length(bottom);
    for (std::int32_t j = low; j < high; ++j) {
        const vertex &a = left[j], &b = right[j], &c = left[j + 1], &d = right[j + 1];
        const vertex up_left = minus(c, a), diagonal = minus(c, b), back = minus(b, c), top = minus(d, c), up_right = minus(d, b);
        const double l_left = length(up_left), l_diagonal = length(diagonal), l_top = length(top), l_right = length(up_right);
        const weighted_face abc = weigh({bottom, up_left, diagonal, l_bottom, l_left, l_diagonal});
        const weighted_face cbd = weigh({back, top, up_right, l_diagonal, l_top, l_right});
        bottom = top;
        l_bottom = l_top;
        add(left_sums[j], abc, 0);  // A
        add(right_sums[j], abc, 1);  // B
        add(right_sums[j], cbd, 1);
        add(left_sums[j + 1], abc, 2);  // C
        add(left_sums[j + 1], cbd, 0);
        add(right_sums[j + 1], cbd, 2);  // D
    }
}

// A vertex's normal from its sum.
vertex normal_of(const cylinder_mesh& mesh, const vertex& sum, std::int32_t m) {
    const double sum_length = length(sum);
    // Faces without area all round: the radial direction.
    if (!(sum_length > 0.0)) {
        const column_geometry g = column_at(mesh, m);
        return oriented(mesh, g.cosine, g.sine, 0.0);
    }
    // The faces are taken in the unmirrored order; a mirrored mesh's run
    // the other way round, so its normals turn.
    const vertex unit{sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
    if (!mesh.mirror) return unit;
    return {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
}

// Normals of a run of vertices that is either part of one column or
// whole columns, column by column: the cells right of a column are weighed
// once, for it and for the next. The rings computed are the run's and
// their neighbours, so a short run of a tall column stays short.
void run_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, const normal_sink& put) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const auto m_first = static_cast<std::int32_t>(first / ring_count), m_last = static_cast<std::int32_t>((last - 1) / ring_count);
    std::int32_t low = 0, high = mesh.n_high;
    if (m_first == m_last) {
        low = std::max(static_cast<std::int32_t>(first % ring_count) - 1, 0);
        high = std::min(static_cast<std::int32_t>((last - 1) % ring_count) + 1, mesh.n_high);
    }
    column_span here, right;
    column_sums here_sums, right_sums, unused;
    std::vector<vertex> normals;
    const ring_table rings = rings_between(mesh, low, high);
    // The cells left of the first column.
    here.compute(mesh, m_first - 1, rings, low, high);
    right.compute(mesh, m_first, rings, low, high);
    unused.clear(low, high);
    right_sums.clear(low, high);
    add_cells(here, right, low, high, unused, right_sums);
    for (std::int32_t m = m_first; m <= m_last; ++m) {
        std::swap(here, right);
        std::swap(here_sums, right_sums);
        right.compute(mesh, m + 1, rings, low, high);
        right_sums.clear(low, high);
        add_cells(here, right, low, high, here_sums, right_sums);
        const std::uint64_t column_start = static_cast<std::uint64_t>(m) * ring_count;
        const auto k0 = static_cast<std::int32_t>(std::max(first, column_start) - column_start);
        const auto k1 = static_cast<std::int32_t>(std::min(last, column_start + ring_count) - column_start);
        normals.clear();
        for (std::int32_t k = k0; k < k1; ++k) normals.push_back(normal_of(mesh, here_sums[k], m));
        put(normals.data(), normals.size());
    }
}

}  // namespace

// The range split into runs: a partial first column, whole columns, a
// partial last column. A column taller than `tallest_run` rings is taken
// in equal parts, so that a run's columns stay within a megabyte or so.
void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, const normal_sink& put) {
    constexpr std::uint64_t tallest_run = 8192;
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const std::uint64_t parts = (ring_count + tallest_run - 1) / tallest_run;
    const std::uint64_t part_rings = (ring_count + parts - 1) / parts;
    for (std::uint64_t at = first; at < last;) {
        const std::uint64_t column_start = at / ring_count * ring_count, column_end = column_start + ring_count;
        std::uint64_t end = 0;
        if (parts > 1) end = std::min({last, column_end, column_start + ((at - column_start) / part_rings + 1) * part_rings});
        else if (at != column_start || last < column_end) end = std::min(last, column_end);
        else end = last / ring_count * ring_count;
        run_normals(mesh, at, end, put);
        at = end;
    }
}

void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::vector<vertex>& out) {
    out.clear();
    side_normals(mesh, first, last, [&](const vertex* normals, std::size_t count) { out.insert(out.end(), normals, normals + count); });
}
