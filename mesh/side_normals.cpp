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

// The cells are weighed a block at a time, as structures of arrays, four
// cells at once in vector registers: the weighing is most of the normals'
// cost.
constexpr int cell_block = 128;
constexpr int lane_count = 4;

// Rings [j, j + count] of one vertex column.
struct column_block {
    double x[cell_block + lane_count], y[cell_block + lane_count], z[cell_block + lane_count];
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

// Four lanes of doubles, in GCC's vector extension: two SSE2 registers on
// x86-64 (one AVX2 register in weigh_block's AVX2 copy), plain code where a
// target has no such registers. The lanes run the scalar arithmetic
// operation for operation, so the bits do not change.
typedef double lanes __attribute__((vector_size(8 * lane_count)));
// What comparing lanes gives (its element type differs between compilers).
typedef decltype(lanes{} < lanes{}) lane_mask;

[[gnu::always_inline]] inline lanes load(const double* p) {
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(double* p, lanes v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline lanes all(double x) {
    lanes v;
    for (int i = 0; i < lane_count; ++i) v[i] = x;
    return v;
}
// Lane by lane: the compiler makes one vector instruction of it (errno is
// not set by this file's square roots).
[[gnu::always_inline]] inline lanes square_root(lanes v) {
    for (int i = 0; i < lane_count; ++i) v[i] = std::sqrt(v[i]);
    return v;
}
// a where the mask is set, else b.
[[gnu::always_inline]] inline lanes select(lane_mask mask, lanes a, lanes b) {
    return reinterpret_cast<lanes>((mask & reinterpret_cast<lane_mask>(a)) | (~mask & reinterpret_cast<lane_mask>(b)));
}
// |v|: the sign bits cleared.
[[gnu::always_inline]] inline lanes magnitude(lanes v) {
    lane_mask no_sign;
    for (int i = 0; i < lane_count; ++i) no_sign[i] = INT64_MAX;
    return reinterpret_cast<lanes>(reinterpret_cast<lane_mask>(v) & no_sign);
}

// acos(x) within 2e-8 (Abramowitz and Stegun 4.4.46): a weight that close
// moves a normal by far less than its texts show, at a fraction of libm's
// acos, which took a quarter of mesh2's time.
[[gnu::always_inline]] inline lanes weight_angles(lanes x) {
    const lanes a = magnitude(x);
    const lanes p = 1.5707963050 +
                    a * (-0.2145988016 +
                         a * (0.0889789874 +
                              a * (-0.0501743046 +
                                   a * (0.0308918810 + a * (-0.0170881256 + a * (0.0066700901 + a * -0.0012624911))))));
    const lanes angle = square_root(1.0 - a) * p;
    return select(x < all(0.0), M_PI - angle, angle);
}
// The angles whose cosines are dot / lengths (clamped to [-1, 1]).
[[gnu::always_inline]] inline lanes angles_of(lanes dot_product, lanes lengths) {
    const lanes cosine = dot_product / lengths;
    const lanes at_least = select(cosine < all(-1.0), all(-1.0), cosine);
    return weight_angles(select(all(1.0) < at_least, all(1.0), at_least));
}

// A vector of three lanes' coordinates.
struct lane_vector {
    lanes x, y, z;
};
[[gnu::always_inline]] inline lane_vector minus(const lane_vector& a, const lane_vector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
[[gnu::always_inline]] inline lanes dot(const lane_vector& a, const lane_vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
[[gnu::always_inline]] inline lanes length(const lane_vector& a) { return square_root(dot(a, a)); }

// Triangles i to i + 3 of a block from their edges b - a, c - a and c - b
// and their lengths. The corners' cosines take the edges with the signs
// each corner sees them by (b - a at a, a - b at b), which change no bit
// of the products.
[[gnu::always_inline]] inline void weigh(face_block& f, int i, const lane_vector& ab, const lane_vector& ac,
                                         const lane_vector& bc, lanes l_ab, lanes l_ac, lanes l_bc) {
    const lane_vector cross = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    const lanes cross_length = length(cross);
    const lane_mask area = cross_length > all(0.0);
    for (int lane = 0; lane < lane_count; ++lane) f.area[i + lane] = area[lane] != 0;
    store(f.nx + i, cross.x / cross_length);
    store(f.ny + i, cross.y / cross_length);
    store(f.nz + i, cross.z / cross_length);
    store(f.angle0 + i, angles_of(dot(ab, ac), l_ab * l_ac));
    store(f.angle1 + i, angles_of(0.0 - dot(ab, bc), l_ab * l_bc));
    store(f.angle2 + i, angles_of(dot(ac, bc), l_ac * l_bc));
}

// Cells [0, count) of a block, between vertex columns l and r, a lane's
// width at a time (the arrays have room for that; a lane past the count
// is worked out and never read): A B C and C B D. A cell's diagonal serves
// both its triangles (with the sign each sees it by, which leaves its
// length's bits alone).
// An AVX2 copy beside the default one, chosen when the program starts (by
// GCC: clang will not pass four-lane vectors between the copy and the
// helpers, inline or not, so it builds the default alone; nor under
// ThreadSanitizer, whose runtime is not ready when the choice is made).
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void weigh_block(const column_block& l, const column_block& r, int count, face_block& abc, face_block& cbd) {
    for (int i = 0; i < count; i += lane_count) {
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
    column_block l{}, r{};  // zeroed once: a short block's spare lanes read them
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

// normal_of for `count` sums, a lane's width at a time where all have a
// length (the same arithmetic, so the same bits).
void normals_of(const cylinder_mesh& mesh, const vertex* sums, std::size_t count, std::int32_t m, vertex* out) {
    constexpr auto width = static_cast<std::size_t>(lane_count);
    std::size_t i = 0;
    for (; i + width <= count; i += width) {
        lane_vector sum;
        bool all_have_length = true;
        for (std::size_t lane = 0; lane < width; ++lane) {
            sum.x[lane] = sums[i + lane].x;
            sum.y[lane] = sums[i + lane].y;
            sum.z[lane] = sums[i + lane].z;
        }
        const lanes sum_length = length(sum);
        for (std::size_t lane = 0; lane < width; ++lane) all_have_length = all_have_length && sum_length[lane] > 0.0;
        if (!all_have_length) {
            for (std::size_t lane = 0; lane < width; ++lane) out[i + lane] = normal_of(mesh, sums[i + lane], m);
            continue;
        }
        lane_vector unit = {sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
        if (mesh.mirror) unit = {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
        for (std::size_t lane = 0; lane < width; ++lane) out[i + lane] = {unit.x[lane], unit.y[lane], unit.z[lane]};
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
