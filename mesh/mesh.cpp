#include "mesh/mesh.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "mesh/solid.h"

namespace {

struct kind_entry {
    const char* extension;
    bool any_case;
    mesh_kind kind;
    const char* message;
};

constexpr kind_entry kind_table[] = {
    {".raw", false, KIND_RAW, "Generating raw triangle file..."},
    {".stl", true, KIND_STL, "Generating binary STL file..."},
    {".obj", true, KIND_OBJ, "Generating OBJ file..."},
    {".ply", true, KIND_PLY, "Generating PLY file..."},
    {nullptr, false, KIND_MESH2, "Generating POV mesh2 file..."},
};
constexpr const char* pov_message = "Generating POV .inc triangle file...";

bool extension_matches(const char* name, const kind_entry& entry) {
    const std::size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    for (int i = 0; i < 4; ++i) {
        const char c = entry.any_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i]))) : tail[i];
        if (c != entry.extension[i]) return false;
    }
    return true;
}

}  // namespace

mesh_kind kind_from_name(const char* name) {
    for (const kind_entry& entry : kind_table)
        if (entry.extension != nullptr && extension_matches(name, entry)) return entry.kind;
    return KIND_POV;
}

bool is_solid(mesh_kind kind) { return kind == KIND_STL || kind == KIND_OBJ || kind == KIND_PLY; }

const char* progress_message(mesh_kind kind) {
    for (const kind_entry& entry : kind_table)
        if (entry.kind == kind) return entry.message;
    return pov_message;
}

std::optional<std::string> mesh_problem(const cylinder_mesh& mesh, mesh_kind kind) {
    if (kind == KIND_MESH2 && (mesh.n_circum < 1 || mesh.n_high < 1))
        return "zeb: a mesh2 object needs n_circum and n_high of at least 1\n";
    if (!is_solid(kind)) return std::nullopt;
    if (std::optional<std::string> problem = solid_count_problem(mesh)) return problem;
    const solid_counts counts = count_solid(mesh);
    char text[160];
    if (kind == KIND_STL && counts.triangles > UINT32_MAX) {
        std::snprintf(text, sizeof text, "zeb: a binary STL holds at most 4294967295 triangles; this mesh has %llu\n",
                      static_cast<unsigned long long>(counts.triangles));
        return text;
    }
    if (kind == KIND_PLY && counts.vertices > INT32_MAX) {
        std::snprintf(text, sizeof text, "zeb: a PLY file holds at most 2147483647 vertices; this mesh has %llu\n",
                      static_cast<unsigned long long>(counts.vertices));
        return text;
    }
    return solid_radius_problem(mesh);
}

int write_cylinder(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name, const output_options& options) {
    switch (kind) {
        case KIND_STL: write_stl(mesh, output_name, options); break;
        case KIND_OBJ: write_obj(mesh, output_name, options); break;
        case KIND_PLY: write_ply(mesh, output_name, options); break;
        case KIND_MESH2: write_mesh2(mesh, output_name, options); break;
        default: write_triangle_text(mesh, kind, output_name, options); break;
    }
    return 0;
}
