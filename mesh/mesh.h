// Mesh output: the kinds a mesh can be written as, chosen by the output
// name, and the one call that writes any of them.
//
// The triangle files (raw and POV-Ray) hold the open tube as the cells
// give it, every number as "%1.5g". The solids (STL, OBJ, PLY) close it:
// the closing column is column 0 itself, caps or a bore close the ends,
// and every normal points out of the solid (see mesh/solid.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mesh/geometry.h"
#include "mesh/parallel_writer.h"

namespace zeb {

enum mesh_kind : int {
    KIND_RAW,    // raw triangle file: "ZEB", then nine numbers a line
    KIND_POV,    // POV-Ray include file of triangle objects
    KIND_STL,    // binary STL
    KIND_OBJ,    // Wavefront OBJ
    KIND_PLY,    // binary little-endian PLY
    KIND_MESH2,  // POV-Ray include file declaring a smooth-shaded mesh2 object (asked for by option)
    KIND_GLB,    // glTF 2.0 binary
    KIND_GLTF,   // glTF 2.0 as JSON, its buffer in a .bin file beside it
};

// ".raw" exactly gives the raw file; ".stl", ".obj", ".ply" and ".glb" in
// any letter case give the solids; every other name a POV-Ray include file.
mesh_kind kind_from_name(const char* name);

// The kind a --format name gives: raw, inc, mesh2, stl, obj, ply, glb.
std::optional<mesh_kind> kind_from_format(const char* name);

bool is_solid(mesh_kind kind);

// The progress message the driver prints before writing.
const char* progress_message(mesh_kind kind);

// Why the mesh cannot be written as this kind, as the message to print;
// nothing when it can. The triangle files take every mesh; the solids need
// a closed volume (see mesh/solid.h) within their format's limits: at most
// 2^32 - 1 triangles in a binary STL, 2^31 - 1 vertices in a PLY, 2^32 - 1
// bytes in a glTF binary. A mesh2
// object needs at least one cell.
// The solids and mesh2 also need every vertex finite (and within a float
// for STL, PLY and glTF); the triangle files keep what NaN samples give them.
std::optional<std::string> mesh_problem(const cylinder_mesh& mesh, mesh_kind kind);

// Why the numbers alone, before any sample is read, cannot give a mesh of
// this kind: radii whose difference, or a height whose product with the
// ring count, overflows a double (or a float for STL and PLY).
std::optional<std::string> numbers_problem(const cylinder_mesh& mesh, mesh_kind kind);

// Writes the mesh to the named file. Returns 0, or 1 after the message when
// the file cannot be opened or written; std::bad_alloc reaches the caller.
// For the solids the caller has checked the mesh with mesh_problem.
// The file is formatted on options.threads threads (1: on the calling
// thread alone) and is byte for byte the same for every count.
int write_cylinder(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name, const output_options& options);

// The writers of each kind.
void write_triangle_text(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name,
                         const output_options& options);
void write_stl(const cylinder_mesh& mesh, const char* output_name, const output_options& options);
void write_obj(const cylinder_mesh& mesh, const char* output_name, const output_options& options);
void write_ply(const cylinder_mesh& mesh, const char* output_name, const output_options& options);
void write_mesh2(const cylinder_mesh& mesh, const char* output_name, const output_options& options);
void write_glb(const cylinder_mesh& mesh, const char* output_name, const output_options& options);
void write_gltf(const cylinder_mesh& mesh, const char* output_name, const output_options& options);

// The buffer file a glTF JSON file of this name takes: its name with ".bin"
// for ".gltf" (any case), or ".bin" added.
std::string gltf_buffer_file(const char* gltf_name);

// The material file a textured OBJ of this name takes: its name with
// ".mtl" for ".obj" (any case); nothing for a name without that ending.
std::optional<std::string> material_file_for(const char* obj_name);

// The media type of a texture by its file's signature: "image/png",
// "image/jpeg", or null for anything else.
const char* picture_media_type(std::string_view bytes);

// The most bytes the glTF binary of the mesh takes.
std::uint64_t glb_file_bytes(const cylinder_mesh& mesh);

}  // namespace zeb
