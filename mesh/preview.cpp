#include "mesh/preview.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "fieldio/fieldio.h"
#include "mesh/shares.h"
#include "mesh/solid.h"

namespace zeb {

namespace {

// The framing every drawing thread shares.
struct framing {
    int size;
    double scale, centre_z;
    // The turn about the axis that brings the picture's middle column to
    // face the viewer, who looks along +y: its cosine and sine.
    double cosine, sine;
};

framing frame_of(const cylinder_mesh& mesh, int size) {
    double radius = std::fabs(mesh.bore);
    if (std::size_t{mesh.xsize} * mesh.ysize > 0) radius = std::max(radius, field_extremes(mesh).farthest_radius(mesh));
    const double extent = std::max(2 * radius, std::fabs(mesh.height));
    // The picture's middle lies at half the arc (half a turn round a full
    // one), at minus that mirrored; it is turned to -y, where the viewer
    // stands, so that the relief is seen from outside, reading as the
    // picture does.
    const double middle = (mesh.mirror ? -1.0 : 1.0) * mesh.arc / 2 * M_PI / 180;
    const double turn = -M_PI / 2 - middle;
    return {size, 0.9 * size / (extent > 0.0 && std::isfinite(extent) ? extent : 1.0), mesh.height / 2, std::cos(turn),
            std::sin(turn)};
}

// A point (or a normal) of the mesh turned as the framing turns it.
vertex turned(const framing& f, const vertex& v) {
    return {v.x * f.cosine - v.y * f.sine, v.x * f.sine + v.y * f.cosine, v.z};
}

// One share's picture: shades and the depth (y) of the nearest triangle
// drawn so far, row 0 at the top. Each is filled by the thread that draws
// it, so that the pages of the pictures are first touched side by side.
struct layer {
    std::vector<float> shade;
    std::vector<float> depth;

    void open(int size) {
        shade.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 1.0f);
        depth.assign(shade.size(), std::numeric_limits<float>::infinity());
    }
};

struct point {
    double column, row, depth;
};

point project(const framing& f, const vertex& v) {
    const vertex t = turned(f, v);
    return {f.size / 2.0 + t.x * f.scale, f.size / 2.0 - (t.z - f.centre_z) * f.scale, t.y};
}

// Lambert's shading of a face with unit normal n, lit from the upper left
// in front, either side of the face lit alike.
float shade_of(const vertex& n) {
    const double l = 1.0 / std::sqrt(3.0);  // towards (-1, -1, 1)
    const double facing = std::fabs(-n.x * l - n.y * l + n.z * l);
    return static_cast<float>(0.15 + 0.8 * facing);
}

double edge(const point& a, const point& b, double column, double row) {
    return (b.column - a.column) * (row - a.row) - (b.row - a.row) * (column - a.column);
}

// The pixels whose centres may lie inside the box round some projected
// points: none when low > high in either direction.
struct pixel_box {
    int c0, c1, r0, r1;
    bool empty() const { return c0 > c1 || r0 > r1; }
};

// A whole pixel coordinate as an int, for a value that may lie far outside
// the picture, be infinite (radii near DBL_MAX) or NaN (a NaN sample): -1
// below it, `size` above it, and -1 for NaN, which leaves its box empty.
int pixel_index(double value, int size) {
    if (!(value > -1.0)) return -1;
    if (!(value < size)) return size;
    return static_cast<int>(value);
}

pixel_box box_of(const framing& f, std::initializer_list<point> points) {
    double low_column = points.begin()->column, high_column = low_column, low_row = points.begin()->row,
           high_row = low_row;
    for (const point& p : points) {
        low_column = std::min(low_column, p.column);
        high_column = std::max(high_column, p.column);
        low_row = std::min(low_row, p.row);
        high_row = std::max(high_row, p.row);
    }
    return {std::max(0, pixel_index(std::ceil(low_column - 0.5), f.size)),
            std::min(f.size - 1, pixel_index(std::floor(high_column - 0.5), f.size)),
            std::max(0, pixel_index(std::ceil(low_row - 0.5), f.size)),
            std::min(f.size - 1, pixel_index(std::floor(high_row - 0.5), f.size))};
}

// A corner of a triangle to draw: the vertex and where it is drawn.
struct drawn_corner {
    const vertex* at;
    point projected;
};

// Draws triangle a b c. The projected area is scale^2 times the normal's y,
// so a closed solid's faces turned away from the viewer (area above 0) are
// passed over when `cull` is set. Most triangles of a big mesh cover no
// pixel centre, and end at the bounding box.
void draw_triangle(const framing& f, layer& out, bool cull, const drawn_corner& a, const drawn_corner& b,
                   const drawn_corner& c) {
    const point &pa = a.projected, &pb = b.projected, &pc = c.projected;
    const pixel_box box = box_of(f, {pa, pb, pc});
    if (box.empty()) return;
    const double area = edge(pa, pb, pc.column, pc.row);
    if (!(std::fabs(area) > 0.0) || (cull && area > 0.0)) return;
    const float grey = shade_of(turned(f, triangle_normal(*a.at, *b.at, *c.at)));
    for (int row = box.r0; row <= box.r1; ++row)
        for (int column = box.c0; column <= box.c1; ++column) {
            const double x = column + 0.5, y = row + 0.5;
            const double wa = edge(pb, pc, x, y) / area, wb = edge(pc, pa, x, y) / area, wc = edge(pa, pb, x, y) / area;
            if (wa < 0.0 || wb < 0.0 || wc < 0.0) continue;
            const auto d = static_cast<float>(wa * pa.depth + wb * pb.depth + wc * pc.depth);
            const std::size_t at =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(f.size) + static_cast<std::size_t>(column);
            if (d < out.depth[at]) {
                out.depth[at] = d;
                out.shade[at] = grey;
            }
        }
}

void draw_triangle(const framing& f, layer& out, bool cull, const vertex& a, const vertex& b, const vertex& c) {
    draw_triangle(f, out, cull, {&a, project(f, a)}, {&b, project(f, b)}, {&c, project(f, c)});
}

// Side cells of columns [first, last), each column's vertices computed from
// the rings' geometry and projected once. A big mesh's cells are mostly
// smaller than a pixel, and a cell whose box holds no pixel centre is
// passed over whole: neither of its triangles could cover one.
void draw_side(const framing& f, layer& out, const cylinder_mesh& mesh, const ring_table& rings, bool cull,
               std::int32_t first, std::int32_t last) {
    struct column_points {
        std::vector<vertex> vertices;
        std::vector<point> projected;
    };
    const auto column_vertices = [&](std::int32_t m, column_points& into) {
        const column_geometry g = column_at(mesh, m);
        into.vertices.clear();
        into.projected.clear();
        for (std::int32_t k = 0; k <= mesh.n_high; ++k) {
            into.vertices.push_back(vertex_on_ring(mesh, g, k, rings[k]));
            into.projected.push_back(project(f, into.vertices.back()));
        }
    };
    column_points left, right;
    for (std::int32_t i = first; i < last; ++i) {
        if (i == first) column_vertices(i, left);
        column_vertices(next_column(mesh, i), right);
        for (std::size_t j = 0; j < static_cast<std::size_t>(mesh.n_high); ++j) {
            const drawn_corner a = {&left.vertices[j], left.projected[j]}, b = {&right.vertices[j], right.projected[j]},
                               c = {&left.vertices[j + 1], left.projected[j + 1]},
                               d = {&right.vertices[j + 1], right.projected[j + 1]};
            if (box_of(f, {a.projected, b.projected, c.projected, d.projected}).empty()) continue;
            put_cell_triangles(mesh, a, b, c, d,
                               [&](const drawn_corner& p, const drawn_corner& q, const drawn_corner& r) {
                                   draw_triangle(f, out, cull, p, q, r);
                               });
        }
        std::swap(left, right);
    }
}

// The ends' slots of columns [first, last), and with the last columns an
// arc's walls.
void draw_ends(const framing& f, layer& out, const cylinder_mesh& mesh, std::int32_t first, std::int32_t last) {
    std::vector<triangle_indices> triangles;
    column_cache cache;
    const auto end =
        static_cast<std::uint64_t>(last == mesh.n_circum ? end_slot_count(mesh) : static_cast<std::uint64_t>(last));
    for (auto e = static_cast<std::uint64_t>(first); e < end; ++e) {
        slot_triangles(mesh, end_slot(mesh, e), triangles);
        for (const triangle_indices& t : triangles)
            draw_triangle(f, out, true, solid_vertex(mesh, t.a, cache), solid_vertex(mesh, t.b, cache),
                          solid_vertex(mesh, t.c, cache));
    }
}

// `rings`: the geometry of rings 0 to n_high.
void draw_columns(const framing& f, layer& out, const cylinder_mesh& mesh, const ring_table& rings, bool solid,
                  std::int32_t first, std::int32_t last) {
    if (mesh.n_high < 1 || first >= last) return;
    draw_side(f, out, mesh, rings, solid, first, last);
    if (solid) draw_ends(f, out, mesh, first, last);
}

// Each layer's nearest triangle into the first, for pixels [first, last):
// the layers in order, a later one only where it is nearer.
void merge(std::vector<layer>& layers, std::size_t first, std::size_t last) {
    layer& into = layers.front();
    for (std::size_t l = 1; l < layers.size(); ++l)
        for (std::size_t at = first; at < last; ++at)
            if (layers[l].depth[at] < into.depth[at]) {
                into.depth[at] = layers[l].depth[at];
                into.shade[at] = layers[l].shade[at];
            }
}

// The threads a picture of this size may use: each holds a layer of 8
// bytes a pixel, and together they stay within 64 MiB beyond the first.
unsigned layer_threads(int size, unsigned threads) {
    const std::size_t bytes = 8 * static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    const std::size_t affordable = 1 + (std::size_t{64} << 20) / bytes;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, affordable)));
}

}  // namespace

int write_preview(const cylinder_mesh& given, mesh_kind kind, const char* name, int size, unsigned threads) {
    cylinder_mesh mesh = given;
    mesh.up_y = false;  // the mesh's own frame
    const framing f = frame_of(mesh, size);
    const bool solid = is_solid(kind);
    const std::int32_t columns = std::max(mesh.n_circum, 0);
    const unsigned count =
        std::min<unsigned>(layer_threads(size, threads), static_cast<unsigned>(std::max(columns, 1)));
    std::vector<layer> layers(count);
    // The columns are dealt out in chunks, share t drawing chunks t,
    // t + count, t + 2 count and so on: the columns facing the viewer cost
    // more than those culled, and the threads given one stretch of them
    // ended last. The deal depends on the count alone, so the picture does
    // not depend on the threads there are or on which ends first.
    const ring_table rings = mesh.n_high >= 1 ? rings_between(mesh, 0, mesh.n_high) : ring_table{};
    const std::int32_t chunk = std::max<std::int32_t>(1, columns / static_cast<std::int32_t>(8 * count));
    take_shares(count, [&](unsigned t) {
        layers[t].open(size);
        for (std::int64_t first = std::int64_t{chunk} * t; first < columns; first += std::int64_t{chunk} * count)
            draw_columns(f, layers[t], mesh, rings, solid, static_cast<std::int32_t>(first),
                         static_cast<std::int32_t>(std::min<std::int64_t>(first + chunk, columns)));
    });
    const std::size_t pixels = layers[0].depth.size();
    take_shares(count, [&](unsigned t) { merge(layers, pixels * t / count, pixels * (t + 1) / count); });
    // A preview is mostly white and broad even greys, which filtering
    // does not make smaller.
    return zeb::write_png(layers[0].shade, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), name,
                          zeb::png_filtering::none);
}

}  // namespace zeb
