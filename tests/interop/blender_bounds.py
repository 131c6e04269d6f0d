# Run by Blender (blender -b --python blender_bounds.py -- FILE): imports an
# OBJ, PLY or glTF binary with the importer's default settings and prints the
# vertex count, the world-space bounds, the UV layers' names and the sizes
# of the pictures its materials found as one JSON line after "BOUNDS ", and
# the correlation between each corner's distance from the up axis and the
# red of the texel Blender draws there ("texel_correlation"), where the mesh
# has a texture.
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
images = [image for image in bpy.data.images if image.source in ("FILE", "PACKED")]
correlation = None
if images and mesh.data.uv_layers:
    image = images[0]
    width, height = image.size
    red = numpy.array(image.pixels[:]).reshape(height, width, 4)[..., 0]  # rows from the bottom, as Blender holds them
    uvs = mesh.data.uv_layers.active.data
    up = 2  # Blender stands every import z up, glTF's y up turned too
    radii, texels = [], []
    for loop in mesh.data.loops:
        p = points[loop.vertex_index]
        radii.append(sum(p[i] ** 2 for i in range(3) if i != up) ** 0.5)
        u, v = uvs[loop.index].uv
        texels.append(red[min(int(v * height), height - 1), min(int(u * width), width - 1)])
    correlation = float(numpy.corrcoef(radii, texels)[0, 1])
print("BOUNDS " + json.dumps({"vertices": len(points),
                              "texel_correlation": correlation,
                              "min": [min(p[i] for p in points) for i in range(3)],
                              "max": [max(p[i] for p in points) for i in range(3)],
                              "uv_layers": [layer.name for layer in mesh.data.uv_layers],
                              "images": [list(image.size) for image in bpy.data.images if image.source in ("FILE", "PACKED")]}))
