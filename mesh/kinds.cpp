#include "mesh/kinds.h"

#include "fieldio/file_names.h"

namespace zeb {

namespace {

void write_stl_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_stl(mesh, name, options);
}
void write_obj_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_obj(mesh, name, options);
}
void write_ply_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_ply(mesh, name, options);
}
void write_mesh2_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_mesh2(mesh, name, options);
}
void write_glb_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_glb(mesh, name, options);
}
void write_gltf_kind(const cylinder_mesh& mesh, mesh_kind, const char* name, const output_options& options) {
    write_gltf(mesh, name, options);
}

// Default threads, from paired runs of 2048 x 2048 cells: each thread
// writes the pieces it formats, in turn, and the more threads take turns
// the slower each write comes, so beyond what formatting needs a thread
// only costs. Raw and POV-Ray triangles and the glTF binary need few; OBJ
// and mesh2, with the most to format, take six (more were no faster);
// STL's records and PLY's plain vertices and faces cost little to format,
// and each further thread's buffer is fresh memory to fault in and free.
// The order is the --format list's.
constexpr kind_record kind_table[] = {
    {KIND_RAW, "raw", ".raw", false, false, false, false, 3, 3, "Generating raw triangle file...", write_triangle_text},
    {KIND_POV, "inc", nullptr, false, false, false, false, 3, 3, "Generating POV .inc triangle file...",
     write_triangle_text},
    {KIND_MESH2, "mesh2", nullptr, false, false, true, false, 6, 6, "Generating POV mesh2 file...", write_mesh2_kind},
    {KIND_STL, "stl", ".stl", true, true, false, true, 2, 2, "Generating binary STL file...", write_stl_kind},
    {KIND_OBJ, "obj", ".obj", true, true, true, false, 6, 6, "Generating OBJ file...", write_obj_kind},
    {KIND_PLY, "ply", ".ply", true, true, true, true, 2, 6, "Generating PLY file...", write_ply_kind},
    {KIND_GLB, "glb", ".glb", true, true, true, true, 4, 4, "Generating glTF binary file...", write_glb_kind},
    {KIND_GLTF, "gltf", ".gltf", true, true, true, true, 4, 4, "Generating glTF file...", write_gltf_kind},
};

// Mesh formats that slicers, modellers and viewers take, which zeb does not
// write: a name ending so is refused rather than filled with POV-Ray text.
struct unwritten_format {
    const char* suffix;
    const char* format;
};
constexpr unwritten_format unwritten_formats[] = {
    {".3mf", "3MF"}, {".3ds", "3DS"},  {".fbx", "FBX"}, {".dae", "COLLADA"},
    {".x3d", "X3D"}, {".wrl", "VRML"}, {".off", "OFF"}, {".amf", "AMF"},
};

}  // namespace

std::span<const kind_record> kind_records() { return kind_table; }

const char* unwritten_mesh_format(const char* name) {
    for (const unwritten_format& entry : unwritten_formats)
        if (ends_with_any_case(name, entry.suffix)) return entry.format;
    return nullptr;
}

const kind_record& record_of(mesh_kind kind) {
    for (const kind_record& record : kind_table)
        if (record.kind == kind) return record;
    return kind_table[1];  // every kind has its record; POV-Ray is the historic default
}

}  // namespace zeb
