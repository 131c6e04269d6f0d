#include "mesh/preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fieldio/fieldio.h"
#include "mesh/solid.h"

namespace {

struct picture {
    int size;
    double scale, centre_z;
    std::vector<float> shade;  // row 0 at the top
    std::vector<float> depth;  // y of the nearest triangle so far

    picture(const cylinder_mesh& mesh, int pixels) : size(pixels) {
        double radius = std::max(std::fabs(mesh.bore), 1e-300);
        if (std::size_t{mesh.xsize} * mesh.ysize > 0) radius = std::max(radius, field_extremes(mesh).farthest_radius(mesh));
        const double extent = std::max(2 * radius, std::fabs(mesh.height));
        scale = 0.9 * size / (extent > 0.0 ? extent : 1.0);
        centre_z = mesh.height / 2;
        const std::size_t pixel_count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
        shade.assign(pixel_count, 1.0f);
        depth.assign(pixel_count, std::numeric_limits<float>::infinity());
    }

    // Screen position of a point: column and row in pixels, and its depth.
    struct point {
        double column, row, depth;
    };
    point project(const vertex& v) const {
        return {size / 2.0 + v.x * scale, size / 2.0 - (v.z - centre_z) * scale, v.y};
    }
};

// Lambert's shading of a face with unit normal n, lit from the upper left
// in front, either side of the face lit alike.
float shade_of(const vertex& n) {
    const double l = 1.0 / std::sqrt(3.0);  // towards (-1, -1, 1)
    const double facing = std::fabs(-n.x * l - n.y * l + n.z * l);
    return static_cast<float>(0.15 + 0.8 * facing);
}

double edge(const picture::point& a, const picture::point& b, double column, double row) {
    return (b.column - a.column) * (row - a.row) - (b.row - a.row) * (column - a.column);
}

void draw_triangle(picture& p, const vertex& a, const vertex& b, const vertex& c) {
    const picture::point pa = p.project(a), pb = p.project(b), pc = p.project(c);
    const double area = edge(pa, pb, pc.column, pc.row);
    if (!(std::fabs(area) > 0.0)) return;
    const float grey = shade_of(triangle_normal(a, b, c));
    const double low_column = std::min({pa.column, pb.column, pc.column}), high_column = std::max({pa.column, pb.column, pc.column});
    const double low_row = std::min({pa.row, pb.row, pc.row}), high_row = std::max({pa.row, pb.row, pc.row});
    // Pixels whose centres may lie inside.
    const int c0 = std::max(0, static_cast<int>(std::ceil(low_column - 0.5)));
    const int c1 = std::min(p.size - 1, static_cast<int>(std::floor(high_column - 0.5)));
    const int r0 = std::max(0, static_cast<int>(std::ceil(low_row - 0.5)));
    const int r1 = std::min(p.size - 1, static_cast<int>(std::floor(high_row - 0.5)));
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            const double x = column + 0.5, y = row + 0.5;
            const double wa = edge(pb, pc, x, y) / area, wb = edge(pc, pa, x, y) / area, wc = edge(pa, pb, x, y) / area;
            if (wa < 0.0 || wb < 0.0 || wc < 0.0) continue;
            const auto d = static_cast<float>(wa * pa.depth + wb * pb.depth + wc * pc.depth);
            const std::size_t at =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(p.size) + static_cast<std::size_t>(column);
            if (d < p.depth[at]) {
                p.depth[at] = d;
                p.shade[at] = grey;
            }
        }
}

void draw_solid(picture& p, const cylinder_mesh& mesh) {
    std::vector<triangle_indices> triangles;
    column_cache cache;
    for (std::uint64_t slot = 0; slot < slot_count(mesh); ++slot) {
        slot_triangles(mesh, slot, triangles);
        for (const triangle_indices& t : triangles)
            draw_triangle(p, solid_vertex(mesh, t.a, cache), solid_vertex(mesh, t.b, cache), solid_vertex(mesh, t.c, cache));
    }
}

void draw_tube(picture& p, const cylinder_mesh& mesh) {
    for (std::int32_t i = 0; i < mesh.n_circum; ++i)
        for (std::int32_t j = 0; j < mesh.n_high; ++j) {
            vertex a, b, c, d;
            cell_vertices(mesh, i, j, a, b, c, d);
            draw_triangle(p, a, b, c);
            draw_triangle(p, c, b, d);
        }
}

}  // namespace

int write_preview(const cylinder_mesh& given, mesh_kind kind, const char* name, int size) {
    cylinder_mesh mesh = given;
    mesh.up_y = false;  // the mesh's own frame
    picture p(mesh, size);
    if (is_solid(kind)) draw_solid(p, mesh);
    else draw_tube(p, mesh);
    return zeb::write_png(p.shade, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), name);
}
