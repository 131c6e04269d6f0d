#include "mesh/side_normals.h"

#include <algorithm>
#include <cmath>

#include "mesh/vector_lanes.h"

namespace zeb {

namespace {

using namespace vector_lanes;

// The cells are weighed a block at a time, a lane's width of cells at once
// in vector registers (mesh/vector_lanes.h), on columns kept as structures
// of arrays: the weighing is most of the normals' cost.
constexpr int cell_block = 128;

// Coordinates of rings [low, high] of a vertex column, ring k at k - low,
// then a lane's width of zeros: a block's last lanes may read that far.
struct column_arrays {
    std::int32_t low = 0;
    std::vector<double> x, y, z;

    void clear(std::int32_t first_ring, std::int32_t last_ring) {
        low = first_ring;
        const auto size = static_cast<std::size_t>(last_ring - first_ring + 1 + lane_count);
        x.assign(size, 0.0);
        y.assign(size, 0.0);
        z.assign(size, 0.0);
    }
    std::size_t at(std::int32_t k) const { return static_cast<std::size_t>(k - low); }
};

// The positions of rings [low, high] of vertex column m (taken round the
// circumference); none beyond an arc's cut edges.
struct column_span {
    column_arrays position;
    bool present = true;

    void compute(const cylinder_mesh& mesh, std::int32_t m, const ring_table& rings, std::int32_t first_ring,
                 std::int32_t last_ring) {
        position.clear(first_ring, last_ring);
        present = full_turn(mesh) || (m >= 0 && m <= mesh.n_circum);
        if (!present) return;
        const column_geometry g = column_at(mesh, full_turn(mesh) ? wrapped_column(mesh, m) : m);
        for (std::int32_t k = first_ring; k <= last_ring; ++k) {
            const vertex v = vertex_on_ring(mesh, g, k, rings[k]);
            const std::size_t i = position.at(k);
            position.x[i] = v.x;
            position.y[i] = v.y;
            position.z[i] = v.z;
        }
    }
};

// The weighted normals of a column's vertices, summed as the cells around
// them are weighed.
using column_sums = column_arrays;

double dot(const vertex& a, const vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const vertex& a) { return std::sqrt(dot(a, a)); }

// Each triangle's normal and its angles at its three corners: each weighs
// the unit normal at its corner, so that the two triangles of a split
// cell count, at a shared corner, as much as the one triangle that holds a
// cell's whole corner, and the normals come out symmetric. The normal is
// kept as the edges' cross product, and a corner's weight as its angle
// over the product's length: weight times product is angle times unit
// normal. Triangles without area weigh nothing.
struct face_block {
    double nx[cell_block], ny[cell_block], nz[cell_block];
    double length[cell_block];                  // of the product
    double dot0[cell_block], dot1[cell_block];  // of the edges at the first two corners
    double weight0[cell_block], weight1[cell_block], weight2[cell_block];
};

// Lane by lane: the compiler makes one vector instruction of it (errno is
// not set by this file's square roots).
[[gnu::always_inline]] inline lanes square_root(lanes v) {
    for (int i = 0; i < lane_count; ++i) v[i] = std::sqrt(v[i]);
    return v;
}

// atan(t) for t in [0, 1] within 1.5e-10: t times a polynomial in t * t
// of degree 10, fitted to atan's least greatest error on [0, 1] (Lawson's
// weighted least squares). A face's weight errs by no more than that, and
// where the faces round a vertex nearly cancel, the normal's error is that
// many times larger; so the polynomial is far more accurate than the
// normals' texts. It is taken by pairs of terms (Estrin's scheme): the
// chain of dependent operations, not the arithmetic, sets the pace.
[[gnu::always_inline]] inline lanes arc_tangent(lanes t) {
    const lanes s = t * t, s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    const lanes p0 =
        (0.9999999966722337 + s * -0.33333302088027167) + s2 * (0.19999129764429902 + s * -0.14274431799484721);
    const lanes p1 =
        (0.11028649341390478 + s * -0.08713854842733372) + s2 * (0.06541367559693487 + s * -0.04208797333372287);
    const lanes p2 = (0.020467737317182363 + s * -0.006394727532399926) + s2 * 0.000937551061550565;
    return t * ((p0 + s4 * p1) + s8 * p2);
}
// The angle between two edges from the length of their cross product
// (positive) and their dot product: atan2(cross, dot), in [0, pi]. Unlike
// the arc cosine of dot over the edges' lengths it needs no square roots,
// and it is as accurate for angles near 0 and pi as for the others.
[[gnu::always_inline]] inline lanes angle_of(lanes cross_length, lanes dot_product) {
    const lanes along = magnitude(dot_product);
    const lane_mask steep = along < cross_length;
    const lanes t = select(steep, along, cross_length) / select(steep, cross_length, along);
    const lanes low = arc_tangent(t);
    const lanes acute = select(steep, M_PI_2 - low, low);
    return select(dot_product < all(0.0), M_PI - acute, acute);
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

// Triangles i to i + 3 of a block from their edges b - a, c - a and c - b:
// the cross product (every corner of a triangle sees the same one, twice
// its area) and the dot products of the edges at a and b, with the signs
// each corner sees them by (b - a at a, a - b at b).
[[gnu::always_inline]] inline void measure(face_block& f, int i, const lane_vector& ab, const lane_vector& ac,
                                           const lane_vector& bc) {
    const lane_vector cross = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    store(f.nx + i, cross.x);
    store(f.ny + i, cross.y);
    store(f.nz + i, cross.z);
    store(f.length + i, length(cross));
    store(f.dot0 + i, dot(ab, ac));
    store(f.dot1 + i, 0.0 - dot(ab, bc));
}

// The corners' weights of triangles i to i + 3 of a measured block: their
// angles over the product's length, the third angle pi less the other
// two; none without area. A loop of its own, so that the divisions and
// the polynomials of many triangles are in flight at once.
[[gnu::always_inline]] inline void weigh(face_block& f, int i) {
    const lanes cross_length = load(f.length + i), inverse = 1.0 / cross_length;
    const lane_mask area = cross_length > all(0.0);
    const lanes at_a = angle_of(cross_length, load(f.dot0 + i)), at_b = angle_of(cross_length, load(f.dot1 + i));
    store(f.weight0 + i, select(area, at_a * inverse, all(0.0)));
    store(f.weight1 + i, select(area, at_b * inverse, all(0.0)));
    store(f.weight2 + i, select(area, ((M_PI - at_a) - at_b) * inverse, all(0.0)));
}

// sum[i .. i + 3] += weight[i .. i + 3] * normal[i .. i + 3], for the
// sums from `sums` on and the faces of a block.
[[gnu::always_inline]] inline void add_faces(double* x, double* y, double* z, const face_block& f, const double* weight,
                                             int i) {
    const lanes w = load(weight + i);
    store(x + i, load(x + i) + w * load(f.nx + i));
    store(y + i, load(y + i) + w * load(f.ny + i));
    store(z + i, load(z + i) + w * load(f.nz + i));
}

// Cells [0, count) of a block between vertex columns l and r (the arrays
// from the block's first ring on), a lane's width at a time: A B C and
// C B D, each once, their faces added to the sums of their corners. A
// cell's diagonal serves both its triangles, with the sign each sees it
// by. The lanes past the count weigh nothing (the arrays have room for
// them), and every vertex takes its faces in one order wherever a block
// or a run starts: on a column's left side, D below it, then B of the
// cell above (its two triangles); on its right side, C below it (its two
// triangles), then A above.
ZEB_VECTOR_COPIES
void weigh_block(const column_arrays& l, const column_arrays& r, std::int32_t j0, int count, column_sums& left_sums,
                 column_sums& right_sums, face_block& abc, face_block& cbd) {
    const double *lx = &l.x[l.at(j0)], *ly = &l.y[l.at(j0)], *lz = &l.z[l.at(j0)];
    const double *rx = &r.x[r.at(j0)], *ry = &r.y[r.at(j0)], *rz = &r.z[r.at(j0)];
    double *left_x = &left_sums.x[left_sums.at(j0)], *left_y = &left_sums.y[left_sums.at(j0)],
           *left_z = &left_sums.z[left_sums.at(j0)];
    double *right_x = &right_sums.x[right_sums.at(j0)], *right_y = &right_sums.y[right_sums.at(j0)],
           *right_z = &right_sums.z[right_sums.at(j0)];
    for (int i = 0; i < count; i += lane_count) {
        const lane_vector a = {load(lx + i), load(ly + i), load(lz + i)};
        const lane_vector b = {load(rx + i), load(ry + i), load(rz + i)};
        const lane_vector c = {load(lx + i + 1), load(ly + i + 1), load(lz + i + 1)};
        const lane_vector d = {load(rx + i + 1), load(ry + i + 1), load(rz + i + 1)};
        const lane_vector bottom = minus(b, a), top = minus(d, c), left = minus(c, a), right = minus(d, b);
        const lane_vector diagonal = minus(c, b), back = minus(b, c);
        measure(abc, i, bottom, left, diagonal);
        measure(cbd, i, back, top, right);
    }
    for (int i = 0; i < count; i += lane_count) {
        weigh(abc, i);
        weigh(cbd, i);
    }
    for (int i = count; i % lane_count != 0; ++i)
        abc.weight0[i] = abc.weight1[i] = abc.weight2[i] = cbd.weight0[i] = cbd.weight1[i] = cbd.weight2[i] = 0.0;
    for (int i = 0; i < count; i += lane_count)
        add_faces(right_x + 1, right_y + 1, right_z + 1, cbd, cbd.weight2, i);                              // D
    for (int i = 0; i < count; i += lane_count) add_faces(right_x, right_y, right_z, abc, abc.weight1, i);  // B
    for (int i = 0; i < count; i += lane_count) add_faces(right_x, right_y, right_z, cbd, cbd.weight1, i);
    for (int i = 0; i < count; i += lane_count)
        add_faces(left_x + 1, left_y + 1, left_z + 1, abc, abc.weight2, i);  // C
    for (int i = 0; i < count; i += lane_count) add_faces(left_x + 1, left_y + 1, left_z + 1, cbd, cbd.weight0, i);
    for (int i = 0; i < count; i += lane_count) add_faces(left_x, left_y, left_z, abc, abc.weight0, i);  // A
}

// Weighs the cells between two vertex columns over rings [low, high) (cell
// j: A B C and C B D), adding their faces to the sums of their corners.
// None beyond an arc's cut edges.
void add_cells(const column_span& left, const column_span& right, std::int32_t low, std::int32_t high,
               column_sums& left_sums, column_sums& right_sums) {
    if (!left.present || !right.present || low >= high) return;
    face_block abc, cbd;
    for (std::int32_t j0 = low; j0 < high; j0 += cell_block)
        weigh_block(left.position, right.position, j0, std::min(cell_block, high - j0), left_sums, right_sums, abc,
                    cbd);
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

// The unit vectors of sums x, y, z [i, count) into out, a lane's width at
// a time (turned round for a mirrored mesh, as normal_of does, with the
// same arithmetic), up to the first lane's width of them with a sum
// without length, or the last whole one; returns where it stopped.
ZEB_VECTOR_COPIES
std::size_t unit_sums(const double* x, const double* y, const double* z, std::size_t i, std::size_t count, bool mirror,
                      vertex* out) {
    constexpr auto width = static_cast<std::size_t>(lane_count);
    for (; i + width <= count; i += width) {
        const lane_vector sum = {load(x + i), load(y + i), load(z + i)};
        const lanes sum_length = length(sum);
        bool all_have_length = true;
        for (std::size_t lane = 0; lane < width; ++lane) all_have_length = all_have_length && sum_length[lane] > 0.0;
        if (!all_have_length) return i;
        lane_vector unit = {sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
        if (mirror) unit = {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
        for (std::size_t lane = 0; lane < width; ++lane) out[i + lane] = {unit.x[lane], unit.y[lane], unit.z[lane]};
    }
    return i;
}

// normal_of for `count` sums from index `first` of a column's.
void normals_of(const cylinder_mesh& mesh, const column_sums& sums, std::size_t first, std::size_t count,
                std::int32_t m, vertex* out) {
    const double *x = &sums.x[first], *y = &sums.y[first], *z = &sums.z[first];
    for (std::size_t i = 0; i < count;) {
        i = unit_sums(x, y, z, i, count, mesh.mirror, out);
        // A lane's width with a sum without length, or the last few.
        const std::size_t end = std::min(count, i + static_cast<std::size_t>(lane_count));
        for (; i < end; ++i) out[i] = normal_of(mesh, {x[i], y[i], z[i]}, m);
    }
}

// Normals of a run of vertices that is either part of one column or
// whole columns, column by column: the cells right of a column are weighed
// once, for it and for the next. The rings computed are the run's and
// their neighbours, so a short run of a tall column stays short.
void run_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, const normal_sink& put) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const auto m_first = static_cast<std::int32_t>(first / ring_count),
               m_last = static_cast<std::int32_t>((last - 1) / ring_count);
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
        normals_of(mesh, here_sums, here_sums.at(k0), normals.size(), m, normals.data());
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
        if (parts > 1)
            end = std::min({last, column_end, column_start + ((at - column_start) / part_rings + 1) * part_rings});
        else if (at != column_start || last < column_end)
            end = std::min(last, column_end);
        else
            end = last / ring_count * ring_count;
        run_normals(mesh, at, end, put);
        at = end;
    }
}

void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::vector<vertex>& out) {
    out.clear();
    side_normals(mesh, first, last,
                 [&](const vertex* normals, std::size_t count) { out.insert(out.end(), normals, normals + count); });
}

}  // namespace zeb
