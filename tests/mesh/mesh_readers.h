// Meshes read back from the solid kinds' files as a reader sees them, and
// the checks the solid tests share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"

// The tests speak the library's own names.
using namespace zeb;

struct triangle {
    vertex v[3];
    std::uint64_t index[3];   // for OBJ, PLY and glTF; for STL the vertices' position in the file
    std::uint64_t uv[3];      // into read_mesh::uvs (OBJ's "vt" number; PLY and glTF: the vertex)
    std::uint64_t normal[3];  // into read_mesh::normals
};

struct read_mesh {
    std::vector<vertex> vertices;  // OBJ, PLY and glTF
    std::vector<std::array<double, 2>> uvs;
    std::vector<vertex> normals;
    std::vector<triangle> triangles;
};

float f32_at(const std::string& bytes, std::size_t at);
std::uint32_t u32_at(const std::string& bytes, std::size_t at);

read_mesh parse_stl(const std::string& bytes);
// OBJ faces may read "a", "a/t", "a//n" or "a/t/n".
read_mesh parse_obj(const std::string& text);
// PLY vertices may carry nx, ny, nz and s, t, all float.
read_mesh parse_ply(const std::string& bytes);
// glTF binary: the first primitive's POSITION, NORMAL, TEXCOORD_0 and
// indices, found through the JSON's accessors and buffer views.
read_mesh parse_glb(const std::string& bytes);
read_mesh parse(mesh_kind kind, const std::string& bytes);

// Each directed edge, by its end points' coordinates (STL welds by
// coordinates) or indices, must appear exactly once and its reverse once.
// Returns the count of edges that do not.
int unpaired_edges(const read_mesh& mesh, bool by_index);
void expect_watertight(const read_mesh& mesh, bool by_index, const std::string& label);

// The signed volume by the divergence theorem; positive when every
// triangle runs counter-clockwise seen from outside.
double volume(const read_mesh& mesh);

// The four corners of cell (i, j), as the geometry gives each vertex.
void cell_vertices(const cylinder_mesh& mesh, std::int32_t i, std::int32_t j, vertex& a, vertex& b, vertex& c,
                   vertex& d);
