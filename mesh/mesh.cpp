/*
 * Turns names and format words into output kinds, checks whether a mesh fits a kind, and passes
 * the writing to that kind's writer, all through the kind table. The checks return the message to
 * print, or nothing when the mesh fits. numbers_problem looks at the radii, height and ring count
 * alone, while mesh_problem can also go over the samples. write_cylinder repeats neither check, so
 * they belong before it.
 */
#include "mesh/mesh.h"

#include "mesh/kinds.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fieldio/report.h"
#include "mesh/solid.h"
#include "mesh/vertex_attributes.h"

namespace zeb {

namespace {

// The caller rules out a null extension first. For an any_case record only the name is lowered, so
// the table's extension must itself be lower case. For "part.STL" the tail starts at 8 - 4 = 4 and
// matches ".stl".
bool extension_matches(const char* name, const kind_record& record) {
    const std::size_t length = std::strlen(name), wanted = std::strlen(record.extension);
    if (length < wanted) return false;
    const char* tail = name + length - wanted;
    for (std::size_t i = 0; i < wanted; ++i) {
        // tolower is undefined for negative values other than EOF, so a plain char goes through
        // unsigned char first.
        const char c = record.any_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i]))) : tail[i];
        if (c != record.extension[i]) return false;
    }
    return true;
}

}  // namespace

// ".raw" is matched exactly, so "a.RAW" falls through to KIND_POV, while "a.STL" gives KIND_STL.
mesh_kind kind_from_name(const char* name) {
    for (const kind_record& record : kind_records())
        if (record.extension != nullptr && extension_matches(name, record)) return record.kind;
    return KIND_POV;
}

// The word must match in full and in case: "STL" gives nothing.
std::optional<mesh_kind> kind_from_format(const char* name) {
    for (const kind_record& record : kind_records())
        if (std::strcmp(name, record.format_name) == 0) return record.kind;
    return std::nullopt;
}

const char* picture_media_type(std::string_view bytes) {
    static constexpr std::string_view png = "\x89PNG\r\n\x1a\n", jpeg = "\xff\xd8\xff";
    // substr stops at the end of the bytes, so a short or empty input just compares unequal.
    if (bytes.substr(0, png.size()) == png) return "image/png";
    if (bytes.substr(0, jpeg.size()) == jpeg) return "image/jpeg";
    return nullptr;
}

bool is_solid(mesh_kind kind) { return record_of(kind).closed; }

const char* progress_message(mesh_kind kind) { return record_of(kind).progress; }

namespace {

// The largest coordinate the kind's numbers hold.
double coordinate_limit(mesh_kind kind) {
    return record_of(kind).float_coordinates ? static_cast<double>(FLT_MAX) : DBL_MAX;
}

std::string overflow_message(const char* what) {
    return std::string("zeb: ") + what + " give coordinates beyond what the output can hold\n";
}

// The whole field's extremes, for the checks that take them; none for an
// empty field.
std::optional<sample_extremes> whole_field_extremes(const cylinder_mesh& mesh) {
    if (std::size_t{mesh.xsize} * mesh.ysize == 0) return std::nullopt;
    return field_extremes(mesh);
}

std::optional<std::string> vertex_problem(const cylinder_mesh& mesh, mesh_kind kind,
                                          const std::optional<sample_extremes>& whole_field) {
    if (!whole_field) return std::nullopt;  // nothing sampled
    const double farthest = whole_field->farthest_radius(mesh);
    // NaN would fail the limit test below too; testing it first gives it the message about
    // samples.
    if (std::isnan(farthest))
        return std::string(
            "zeb: the field holds a sample that is not a number; this output needs every vertex finite\n");
    if (!(farthest <= coordinate_limit(kind)))
        return zeb::format_message(
            "zeb: these radii and samples give a vertex %s from the axis, beyond what the output can hold\n",
            zeb::shortest_text(farthest).c_str());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> numbers_problem(const cylinder_mesh& mesh, mesh_kind kind) {
    const double limit = coordinate_limit(kind);
    // Written as !(x <= limit) so that NaN is refused as well. The difference needs its own test:
    // radii of -1e308 and 1e308 each fit a double, but their difference is infinite.
    if (!(std::fabs(mesh.rad2 - mesh.rad1) <= DBL_MAX) || !(std::fabs(mesh.rad1) <= limit) ||
        !(std::fabs(mesh.rad2) <= limit) || !(std::fabs(mesh.bore) <= limit))
        return overflow_message("these radii");
    // The product is held to the double range even for float kinds; a height of 1e308 over 10
    // rings overflows it.
    if (!(std::fabs(mesh.height) <= limit) || (mesh.n_high > 0 && !(std::fabs(mesh.height * mesh.n_high) <= DBL_MAX)))
        return overflow_message("this height and ring count");
    return std::nullopt;
}

// The cheaper tests on counts and file size come first, so a mesh they refuse costs no pass over
// the field.
std::optional<std::string> mesh_problem(const cylinder_mesh& mesh, mesh_kind kind) {
    if (kind == KIND_MESH2 && (mesh.n_circum < 1 || mesh.n_high < 1))
        return "zeb: a mesh2 object needs n_circum and n_high of at least 1\n";
    // mesh2 is not a closed kind, so the next line would let it go without its vertex check.
    if (kind == KIND_MESH2) return vertex_problem(mesh, kind, whole_field_extremes(mesh));
    if (!is_solid(kind)) return std::nullopt;
    if (std::optional<std::string> problem = solid_count_problem(mesh)) return problem;
    const solid_counts counts = count_solid(mesh);
    char text[160];
    if (kind == KIND_STL && counts.triangles > UINT32_MAX) {
        std::snprintf(text, sizeof text, "zeb: a binary STL holds at most 4294967295 triangles; this mesh has %llu\n",
                      static_cast<unsigned long long>(counts.triangles));
        return text;
    }
    // With texture coordinates the limit applies to the split vertex count, not the shared one.
    const std::uint64_t ply_vertices = mesh.uv ? split_vertex_count(mesh) : counts.vertices;
    if (kind == KIND_PLY && ply_vertices > INT32_MAX) {
        std::snprintf(text, sizeof text, "zeb: a PLY file holds at most 2147483647 vertices; this mesh has %llu\n",
                      static_cast<unsigned long long>(ply_vertices));
        return text;
    }
    if (kind == KIND_GLB && glb_file_bytes(mesh) > UINT32_MAX) {
        std::snprintf(text, sizeof text, "zeb: a glTF binary holds at most 4294967295 bytes; this mesh needs %llu\n",
                      static_cast<unsigned long long>(glb_file_bytes(mesh)));
        return text;
    }
    // One pass over the field serves both checks.
    const std::optional<sample_extremes> whole_field = whole_field_extremes(mesh);
    if (std::optional<std::string> problem = solid_radius_problem(mesh, whole_field)) return problem;
    return vertex_problem(mesh, kind, whole_field);
}

int write_cylinder(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name, const output_options& options) {
    // A failure has printed its message; it comes back as the status.
    // Memory that cannot be had is left to the caller, which knows what to
    // call itself in the message.
    try {
        // The kind is passed on because raw and POV-Ray output share one writer.
        record_of(kind).write(mesh, kind, output_name, options);
    } catch (const fatal_error& error) {
        return error.status;
    }
    return 0;
}

}  // namespace zeb
