#include "mesh/side_normals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

double dot(const vertex& a, const vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const vertex& a) { return std::sqrt(dot(a, a)); }

// The cells are weighed a block at a time, as structures of arrays, two
// cells at once in vector registers: the weighing is most of the normals'
// cost.
constexpr int cell_block = 128;

// Rings [j, j + count] of one vertex column.
struct column_block {
    double x[cell_block + 2], y[cell_block + 2], z[cell_block + 2];
};

// Each triangle's unit normal (right-hand rule) and its angles at its three
// corners: each weighs the normal at its corner, so that the two triangles
// of a split cell count, at a shared corner, as much as the one triangle
// that holds a cell's whole corner, and the normals come out symmetric.
// Triangles without area add nothing.
struct face_block {
    double nx[cell_block], ny[cell_block], nz[cell_block];
    double angle0[cell_block], angle1[cell_block], angle2[cell_block];
    bool area[cell_block];
};

// Two lanes of doubles, in GCC's vector extension (SSE2 on x86-64, and
// plain code where a target has no such registers). The lanes run the
// scalar arithmetic operation for operation, so the bits do not change.
typedef double lanes __attribute__((vector_size(16)));
// What comparing lanes gives (its element type differs between compilers).
typedef decltype(lanes{} < lanes{}) lane_mask;

lanes load(const double* p) {
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(double* p, lanes v) { std::memcpy(p, &v, sizeof v); }
lanes both(double x) { return lanes{x, x}; }
lanes square_root(lanes v) {
#if defined(__SSE2__)
    return __builtin_ia32_sqrtpd(v);
#else
    return lanes{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}
// a where the mask is set, else b.
lanes select(lane_mask mask, lanes a, lanes b) {
    return reinterpret_cast<lanes>((mask & reinterpret_cast<lane_mask>(a)) | (~mask & reinterpret_cast<lane_mask>(b)));
}
// |v|: the sign bits cleared.
lanes magnitude(lanes v) {
    const lane_mask no_sign = {INT64_MAX, INT64_MAX};
    return reinterpret_cast<lanes>(reinterpret_cast<lane_mask>(v) & no_sign);
}

// acos(x) within 2e-8 (Abramowitz and Stegun 4.4.46): a weight that close
// moves a normal by far less than its texts show, at a fraction of libm's
// acos, which took a quarter of mesh2's time.
lanes weight_angles(lanes x) {
    const lanes a = magnitude(x);
    const lanes p = 1.5707963050 +
                    a * (-0.2145988016 +
                         a * (0.0889789874 +
                              a * (-0.0501743046 +
                                   a * (0.0308918810 + a * (-0.0170881256 + a * (0.0066700901 + a * -0.0012624911))))));
    const lanes angle = square_root(1.0 - a) * p;
    return select(x < both(0.0), M_PI - angle, angle);
}
// The angles whose cosines are dot / lengths (clamped to [-1, 1]).
lanes angles_of(lanes dot_product, lanes lengths) {
    const lanes cosine = dot_product / lengths;
    const lanes at_least = select(cosine < both(-1.0), both(-1.0), cosine);
    return weight_angles(select(both(1.0) < at_least, both(1.0), at_least));
}

// A vector of three lanes' coordinates.
struct lane_vector {
    lanes x, y, z;
};
lane_vector minus(const lane_vector& a, const lane_vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
lanes dot(const lane_vector& a, const lane_vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lanes length(const lane_vector& a) { return square_root(dot(a, a)); }

// Triangles i and i + 1 of a block from their edges b - a, c - a and c - b
// and their lengths. The corners' cosines take the edges with the signs
// each corner sees them by (b - a at a, a - b at b), which change no bit
// of the products.
void weigh(face_block& f, int i, const lane_vector& ab, const lane_vector& ac, const lane_vector& bc, lanes l_ab, lanes l_ac,
           lanes l_bc) {
    const lane_vector cross = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    const lanes cross_length = length(cross);
    const lane_mask area = cross_length > both(0.0);
    f.area[i] = area[0] != 0;
    f.area[i + 1] = area[1] != 0;
    store(f.nx + i, cross.x / cross_length);
    store(f.ny + i, cross.y / cross_length);
    store(f.nz + i, cross.z / cross_length);
    store(f.angle0 + i, angles_of(dot(ab, ac), l_ab * l_ac));
    store(f.angle1 + i, angles_of(0.0 - dot(ab, bc), l_ab * l_bc));
    store(f.angle2 + i, angles_of(dot(ac, bc), l_ac * l_bc));
}

// Cells [0, count) of a block, between vertex columns l and r, two at a
// time (the arrays have room for an even count; a lane past the count is
// worked out and never read): A B C and C B D. A cell's diagonal serves
// both its triangles (with the sign each sees it by, which leaves its
// length's bits alone).
void weigh_block(const column_block& l, const column_block& r, int count, face_block& abc, face_block& cbd) {
    for (int i = 0; i < count; i += 2) {
        const lane_vector a = {load(l.x + i), load(l.y + i), load(l.z + i)};
        const lane_vector b = {load(r.x + i), load(r.y + i), load(r.z + i)};
        const lane_vector c = {load(l.x + i + 1), load(l.y + i + 1), load(l.z + i + 1)};
        const lane_vector d = {load(r.x + i + 1), load(r.y + i + 1), load(r.z + i + 1)};
        const lane_vector bottom = minus(b, a), top = minus(d, c), left = minus(c, a), right = minus(d, b);
        const lane_vector diagonal = minus(c, b), back = minus(b, c);
        const lanes l_bottom = length(bottom), l_top = length(top), l_left = length(left), l_right = length(right);
        const lanes l_diagonal = length(diagonal);
        weigh(abc, i, bottom, left, diagonal, l_bottom, l_left, l_diagonal);
        weigh(cbd, i, back, top, right, l_diagonal, l_top, l_right);
    }
}

void add(vertex& sum, const face_block& f, int i, const double* angle) {
    if (!f.area[i]) return;
    sum.x += angle[i] * f.nx[i];
    sum.y += angle[i] * f.ny[i];
    sum.z += angle[i] * f.nz[i];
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
    column_block l{}, r{};  // zeroed once: an odd block's spare lane reads them
    face_block abc, cbd;
    for (std::int32_t j0 = low; j0 < high; j0 += cell_block) {
        const int count = std::min(cell_block, high - j0);
        for (int i = 0; i <= count; ++i) {
            const vertex &a = left[j0 + i], &b = right[j0 + i];
            l.x[i] = a.x;
            l.y[i] = a.y;
            l.z[i] = a.z;
            r.x[i] = b.x;
            r.y[i] = b.y;
            r.z[i] = b.z;
        }
        weigh_block(l, r, count, abc, cbd);
        for (int i = 0; i < count; ++i) {
            const std::int32_t j = j0 + i;
            add(left_sums[j], abc, i, abc.angle0);  // A
            add(right_sums[j], abc, i, abc.angle1);  // B
            add(right_sums[j], cbd, i, cbd.angle1);
            add(left_sums[j + 1], abc, i, abc.angle2);  // C
            add(left_sums[j + 1], cbd, i, cbd.angle0);
            add(right_sums[j + 1], cbd, i, cbd.angle2);  // D
        }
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

// normal_of for `count` sums, two at a time in lanes where both have a
// length (the same arithmetic, so the same bits).
void normals_of(const cylinder_mesh& mesh, const vertex* sums, std::size_t count, std::int32_t m, vertex* out) {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const vertex &a = sums[i], &b = sums[i + 1];
        const lane_vector sum = {lanes{a.x, b.x}, lanes{a.y, b.y}, lanes{a.z, b.z}};
        const lanes sum_length = length(sum);
        if (!(sum_length[0] > 0.0 && sum_length[1] > 0.0)) {
            out[i] = normal_of(mesh, a, m);
            out[i + 1] = normal_of(mesh, b, m);
            continue;
        }
        lane_vector unit = {sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
        if (mesh.mirror) unit = {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
        out[i] = {unit.x[0], unit.y[0], unit.z[0]};
        out[i + 1] = {unit.x[1], unit.y[1], unit.z[1]};
    }
    for (; i < count; ++i) out[i] = normal_of(mesh, sums[i], m);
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
        normals.resize(static_cast<std::size_t>(k1 - k0));
        normals_of(mesh, &here_sums[k0], normals.size(), m, normals.data());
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
