# Run by Blender (blender -b --python blender_bounds.py -- FILE): imports an
# OBJ with the importer's default axes and prints the vertex count and the
# world-space bounds as one JSON line after "BOUNDS ".
import json
import sys

import bpy

name = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=name)
mesh = [o for o in bpy.context.scene.objects if o.type == "MESH"][0]
points = [mesh.matrix_world @ v.co for v in mesh.data.vertices]
print("BOUNDS " + json.dumps({"vertices": len(points),
                              "min": [min(p[i] for p in points) for i in range(3)],
                              "max": [max(p[i] for p in points) for i in range(3)]}))
