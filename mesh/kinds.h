// The output kinds, one record each: the one place that knows a kind's
// names, what it can hold and its writer. The name and --format lookups,
// the checks before writing, the default thread counts and the progress
// text all read this table; the usage text, bash completion and the man
// page are checked against it by the tests. A new kind is one writer's
// source file and one record in kinds.cpp.
#pragma once

#include <span>

#include "mesh/mesh.h"

namespace zeb {

using mesh_writer = void (*)(const cylinder_mesh&, mesh_kind, const char* output_name, const output_options&);

struct kind_record {
    mesh_kind kind;
    const char* format_name;  // the --format word
    // The name ending that picks the kind (four characters, in any letter
    // case when any_case), or null: POV-Ray include files are every other
    // name, mesh2 is asked for by option.
    const char* extension;
    bool any_case;
    bool closed;             // a closed solid (caps, bore, walls), every face outward
    bool attributes;         // can carry texture coordinates and normals (--uv, --normals, --texture)
    bool float_coordinates;  // its numbers are floats: coordinates within FLT_MAX
    // The most threads the kind keeps busy by default, and with --normals
    // (the normals are most of what some kinds format).
    unsigned default_threads;
    unsigned default_threads_with_normals;
    const char* progress;  // printed before writing, without a line break
    mesh_writer write;
};

std::span<const kind_record> kind_records();

// The format a well-known mesh name's ending stands for (".3mf": "3MF"),
// for a name zeb does not write; null for any other name.
const char* unwritten_mesh_format(const char* name);
const kind_record& record_of(mesh_kind kind);

}  // namespace zeb
