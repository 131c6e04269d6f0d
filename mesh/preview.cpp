#include "mesh/preview.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "fieldio/fieldio.h"
#include "mesh/solid.h"

namespace {

// The framing every drawing thread shares.
struct framing {
    int size;
    double scale, centre_z;
};

framing frame_of(const cylinder_mesh& mesh, int size) {
    double radius = std::fabs(mesh.bore);
    if (std::size_t{mesh.xsize} * mesh.ysize > 0) radius = std::max(radius, field_extremes(mesh).farthest_radius(mesh));
    const double extent = std::max(2 * radius, std::fabs(mesh.height));
    return {size, 0.9 * size / (extent > 0.0 && std::isfinite(extent) ? extent : 1.0), mesh.height / 2};
}

// One thread's picture: shades and the depth (y) of the nearest triangle
// drawn so far, row 0 at the top.
struct layer {
    std::vector<float> shade;
    std::vector<float> depth;

    explicit layer(int size)
        : shade(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 1.0f),
          depth(shade.size(), std::numeric_limits<float>::infinity()) {}
};

struct point {
    double column, row, depth;
};

point project(const framing& f, const vertex& v) {
    return {f.size / 2.0 + v.x * f.scale, f.size / 2.0 - (v.z - f.centre_z) * f.scale, v.y};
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

// Draws triangle a b c. The projected area is scale^2 times the normal's y,
// so a closed solid's faces turned away from the viewer (area above 0) are
// passed over when `cull` is set. Most triangles of a big mesh cover no
// pixel centre, and end at the bounding box.
void draw_triangle(const framing& f, layer& out, bool cull, const vertex& a, const vertex& b, const vertex& c) {
    const point pa = project(f, a), pb = project(f, b), pc = project(f, c);
    const double low_column = std::min({pa.column, pb.column, pc.column}), high_column = std::max({pa.column, pb.column, pc.column});
    const double low_row = std::min({pa.row, pb.row, pc.row}), high_row = std::max({pa.row, pb.row, pc.row});
    // Pixels whose centres may lie inside.
    const int c0 = std::max(0, static_cast<int>(std::ceil(low_column - 0.5)));
    const int c1 = std::min(f.size - 1, static_cast<int>(std::floor(high_column - 0.5)));
    const int r0 = std::max(0, static_cast<int>(std::ceil(low_row - 0.5)));
    const int r1 = std::min(f.size - 1, static_cast<int>(std::floor(high_row - 0.5)));
    if (c0 > c1 || r0 > r1) return;
    const double area = edge(pa, pb, pc.column, pc.row);
    if (!(std::fabs(area) > 0.0) || (cull && area > 0.0)) return;
    const float grey = shade_of(triangle_normal(a, b, c));
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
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

// Side cells of columns [first, last), each column's vertices computed once.
void draw_side(const framing& f, layer& out, const cylinder_mesh& mesh, bool cull, std::int32_t first, std::int32_t last) {
    const ring_table rings = rings_between(mesh, 0, mesh.n_high);
    const auto column_vertices = [&](std::int32_t m, std::vector<vertex>& into) {
        const column_geometry g = column_at(mesh, m);
        into.clear();
        for (std::int32_t k = 0; k <= mesh.n_high; ++k) into.push_back(vertex_on_ring(mesh, g, k, rings[k]));
    };
    std::vector<vertex> left, right;
    for (std::int32_t i = first; i < last; ++i) {
        if (i == first) column_vertices(i, left);
        column_vertices(next_column(mesh, i), right);
        for (std::int32_t j = 0; j < mesh.n_high; ++j) {
            const vertex &a = left[std::size_t(j)], &b = right[std::size_t(j)], &c = left[std::size_t(j) + 1],
                         &d = right[std::size_t(j) + 1];
            put_cell_triangles(mesh, a, b, c, d, [&](const vertex& p, const vertex& q, const vertex& r) {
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
    const auto end = static_cast<std::uint64_t>(last == mesh.n_circum ? end_slot_count(mesh) : static_cast<std::uint64_t>(last));
    for (auto e = static_cast<std::uint64_t>(first); e < end; ++e) {
        slot_triangles(mesh, end_slot(mesh, e), triangles);
        for (const triangle_indices& t : triangles)
            draw_triangle(f, out, true, solid_vertex(mesh, t.a, cache), solid_vertex(mesh, t.b, cache),
                          solid_vertex(mesh, t.c, cache));
    }
}

void draw_columns(const framing& f, layer& out, const cylinder_mesh& mesh, bool solid, std::int32_t first, std::int32_t last) {
    if (mesh.n_high < 1 || first >= last) return;
    draw_side(f, out, mesh, solid, first, last);
    if (solid) draw_ends(f, out, mesh, first, last);
}

// Each layer's nearest triangle, pixel by pixel, into the first.
void merge(std::vector<layer>& layers) {
    layer& into = layers.front();
    for (std::size_t l = 1; l < layers.size(); ++l)
        for (std::size_t at = 0; at < into.depth.size(); ++at)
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
    const unsigned count = std::min<unsigned>(layer_threads(size, threads), static_cast<unsigned>(std::max(columns, 1)));
    std::vector<layer> layers;
    for (unsigned t = 0; t < count; ++t) layers.emplace_back(size);
    // Thread t draws a share of the columns; a thread that will not start
    // leaves its share to the calling thread.
    const auto share = [&](unsigned t) {
        return std::pair<std::int32_t, std::int32_t>{static_cast<std::int32_t>(std::int64_t{columns} * t / count),
                                                     static_cast<std::int32_t>(std::int64_t{columns} * (t + 1) / count)};
    };
    {
        std::vector<std::jthread> workers;
        unsigned started = 1;
        try {
            for (; started < count; ++started)
                workers.emplace_back([&, started] {
                    const auto [first, last] = share(started);
                    draw_columns(f, layers[started], mesh, solid, first, last);
                });
        } catch (const std::system_error&) {
        }
        for (unsigned t = started; t < count; ++t) {
            const auto [first, last] = share(t);
            draw_columns(f, layers[0], mesh, solid, first, last);
        }
        const auto [first, last] = share(0);
        draw_columns(f, layers[0], mesh, solid, first, last);
    }
    merge(layers);
    return zeb::write_png(layers[0].shade, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), name);
}
