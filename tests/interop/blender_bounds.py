# Run by Blender (blender -b --python blender_bounds.py -- FILE): imports an
# OBJ, PLY or glTF binary with the importer's default settings and prints the
# vertex count, the world-space bounds, the UV layers' names and the sizes
# of the pictures its materials found as one JSON line after "BOUNDS ".
import json
import sys

import bpy
import numpy

# Debian's Blender 3.4 glTF importer still uses numpy.bool, which the numpy
# beside it (1.24) no longer has.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

name = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
extension = name.lower().rsplit(".", 1)[-1]
if extension == "obj":
    bpy.ops.wm.obj_import(filepath=name)
elif extension == "ply":
    bpy.ops.import_mesh.ply(filepath=name)
else:
    bpy.ops.import_scene.gltf(filepath=name)
mesh = [o for o in bpy.context.scene.objects if o.type == "MESH"][0]
points = [mesh.matrix_world @ v.co for v in mesh.data.vertices]
print("BOUNDS " + json.dumps({"vertices": len(points),
                              "min": [min(p[i] for p in points) for i in range(3)],
                              "max": [max(p[i] for p in points) for i in range(3)],
                              "uv_layers": [layer.name for layer in mesh.data.uv_layers],
                              "images": [list(image.size) for image in bpy.data.images if image.source in ("FILE", "PACKED")]}))
