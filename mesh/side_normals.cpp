#include "mesh/side_normals.h"

#include <algorithm>
#include <cmath>

namespace {

// The positions of rings [low, high] of vertex column m (taken round the
// circumference).
struct column_span {
    std::int32_t low = 0;
    std::vector<vertex> vertices;
    bool present = true;  // false beyond an arc's cut edges

    void compute(const cylinder_mesh& mesh, std::int32_t m, std::int32_t first_ring, std::int32_t last_ring) {
        low = first_ring;
        vertices.clear();
        present = full_turn(mesh) || (m >= 0 && m <= mesh.n_circum);
        if (!present) return;
        const column_geometry g = column_at(mesh, full_turn(mesh) ? wrapped_column(mesh, m) : m);
        for (std::int32_t k = first_ring; k <= last_ring; ++k) vertices.push_back(vertex_at(mesh, g, k));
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

// The unit normal of triangle a b c (right-hand rule), weighted by the
// triangle's angle at `corner`, one of its vertices: the two triangles of a
// split cell then count, at a shared corner, as much as the one triangle
// that holds a cell's whole corner, and the normals come out symmetric.
// Triangles without area add nothing.
void add_face(vertex& sum, const vertex& a, const vertex& b, const vertex& c, const vertex& corner) {
    const vertex n = triangle_normal(a, b, c);
    if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) return;
    // The two other vertices, seen from the corner.
    const vertex& p = &corner == &a ? b : a;
    const vertex& q = &corner == &c ? b : c;
    const vertex e = minus(p, corner), f = minus(q, corner);
    const double cosine = dot(e, f) / (length(e) * length(f));
    const double angle = weight_angle(std::clamp(cosine, -1.0, 1.0));
    sum.x += angle * n.x;
    sum.y += angle * n.y;
    sum.z += angle * n.z;
}

// The normal of vertex (m, k) from the faces of the up to four cells
// around it; left, here and right are the vertex columns m - 1, m, m + 1.
vertex vertex_normal(const cylinder_mesh& mesh, const column_span& left, const column_span& here,
                     const column_span& right, std::int32_t k, const column_geometry& g) {
    vertex sum{0.0, 0.0, 0.0};
    const std::int32_t ring = k;
    const vertex& v = here[ring];
    // An arc's edge columns have cells on one side only.
    if (k < mesh.n_high) {
        if (right.present) add_face(sum, v, right[ring], here[ring + 1], v);  // cell (m, k): A B C
        if (left.present) {
            add_face(sum, left[ring], v, left[ring + 1], v);                  // cell (m - 1, k): A B C
            add_face(sum, left[ring + 1], v, here[ring + 1], v);              // and C B D
        }
    }
    if (k > 0) {
        if (right.present) {
            add_face(sum, here[ring - 1], right[ring - 1], v, v);             // cell (m, k - 1): A B C
            add_face(sum, v, right[ring - 1], right[ring], v);                // and C B D
        }
        if (left.present) add_face(sum, left[ring], here[ring - 1], v, v);    // cell (m - 1, k - 1): C B D
    }
    const double sum_length = length(sum);
    // Faces without area all round: the radial direction.
    if (!(sum_length > 0.0)) return oriented(mesh, g.cosine, g.sine, 0.0);
    // The faces are taken in the unmirrored order; a mirrored mesh's run
    // the other way round, so its normals turn.
    const vertex unit{sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
    if (!mesh.mirror) return unit;
    return {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
}

}  // namespace

void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::vector<vertex>& out) {
    out.clear();
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    column_span left, here, right;
    for (std::uint64_t v = first; v < last;) {
        const auto m = static_cast<std::int32_t>(v / ring_count);
        const auto k0 = static_cast<std::int32_t>(v % ring_count);
        const auto k1 = static_cast<std::int32_t>(std::min<std::uint64_t>(ring_count, k0 + (last - v)));
        const std::int32_t low = std::max(k0 - 1, 0), high = std::min(k1, mesh.n_high);
        left.compute(mesh, m - 1, low, high);
        here.compute(mesh, m, low, high);
        right.compute(mesh, m + 1, low, high);
        const column_geometry g = column_at(mesh, m);
        for (std::int32_t k = k0; k < k1; ++k) out.push_back(vertex_normal(mesh, left, here, right, k, g));
        v += static_cast<std::uint64_t>(k1 - k0);
    }
}
