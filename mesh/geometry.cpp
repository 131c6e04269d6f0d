#include "mesh/geometry.h"

#include <cmath>

namespace {

constexpr double full_turn = 6.28318530717959;

double x_step(const cylinder_mesh& mesh) { return static_cast<double>(mesh.xsize) / mesh.n_circum; }
double y_step(const cylinder_mesh& mesh) { return static_cast<double>(mesh.ysize) / mesh.n_high; }

}  // namespace

// Indices are truncated in double precision: with 110 columns over 30
// divisions, column 3 samples heightfield column 11.
column_geometry column_at(const cylinder_mesh& mesh, std::int32_t m) {
    const double angle = m * full_turn / mesh.n_circum;
    const auto c = static_cast<std::size_t>((m % mesh.n_circum) * x_step(mesh));
    return {std::cos(angle), std::sin(angle), c < mesh.xsize ? c : mesh.xsize - 1};
}

std::size_t row_of(const cylinder_mesh& mesh, std::int32_t k) {
    const auto r = static_cast<std::size_t>((k % mesh.n_high) * y_step(mesh));
    return r < mesh.ysize ? r : mesh.ysize - 1;
}

double z_of(const cylinder_mesh& mesh, std::int32_t k) { return k * mesh.height / mesh.n_high; }

double radius_at(const cylinder_mesh& mesh, std::size_t column, std::size_t row) {
    const double sample = mesh.field[row * mesh.xsize + column];
    return (mesh.rad2 - mesh.rad1) * sample + mesh.rad1;
}

vertex vertex_at(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k) {
    const double radius = radius_at(mesh, column.column, row_of(mesh, k));
    return {column.cosine * radius, column.sine * radius, z_of(mesh, k)};
}

void cell_vertices(const cylinder_mesh& mesh, std::int32_t i, std::int32_t j, vertex& a, vertex& b, vertex& c,
                   vertex& d) {
    const column_geometry left = column_at(mesh, i);
    const column_geometry right = column_at(mesh, i + 1);
    a = vertex_at(mesh, left, j);
    b = vertex_at(mesh, right, j);
    c = vertex_at(mesh, left, j + 1);
    d = vertex_at(mesh, right, j + 1);
}
