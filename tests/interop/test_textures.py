"""Texture coordinates, normals, glTF binaries and previews in the programs
users take them to: the Khronos glTF validator, Blender, assimp and POV-Ray.

A missing program is a failure, not a skip. Environment as for
test_interop.
"""
import json
import os
import shutil
import re
import unittest

import numpy as np
from PIL import Image

from test_interop import ZEB, ScratchFolder, plain_pgm, run

HERE = os.path.dirname(os.path.abspath(__file__))
LETTER = ["11111", "10000", "10000", "11110", "10000", "10000", "10000"]


def letter_field(roll=0):
    """An "F" (bar on top, stem on the left) of raised samples in an 18 x 40
    field, its middle on column 10 (90 degrees round), or `roll` columns
    further on."""
    field = np.zeros((18, 40), int)
    for r, row in enumerate(LETTER):
        for c, bit in enumerate(row):
            if bit == "1":
                field[2 + 2 * r:4 + 2 * r, 5 + 2 * c:7 + 2 * c] = 255
    return np.roll(field, roll, axis=1)


def leaning(mask):
    """Where a letter's ink lies against its bounding box: (right, down),
    each -1 or 1. An F leans left and up."""
    rows, columns = np.nonzero(mask)
    across = columns.mean() - (columns.min() + columns.max()) / 2
    down = rows.mean() - (rows.min() + rows.max()) / 2
    return int(np.sign(across)), int(np.sign(down))


def outline(picture, step):
    """The pixels where the picture steps by more than `step` to the next
    pixel down or right."""
    down = np.abs(np.diff(picture, axis=0))[:, :-1]
    right = np.abs(np.diff(picture, axis=1))[:-1, :]
    return np.maximum(down, right) > step


class Textures(ScratchFolder, unittest.TestCase):
    def zeb(self, *arguments):
        return run(ZEB, "--quiet", *arguments, cwd=self.dir)

    def validate(self, *names):
        out = run("node", os.path.join(HERE, "gltf_validate.js"), *names, cwd=self.dir)
        return [json.loads(line[len("REPORT "):]) for line in out.splitlines() if line.startswith("REPORT ")]

    def blender(self, name):
        # An absolute name: Blender takes a relative picture path in a
        # material against the folder of the file it imported only then.
        out = run("blender", "-b", "--factory-startup", "--python", os.path.join(HERE, "blender_bounds.py"), "--",
                  self.path(name), cwd=self.dir)
        return json.loads(out.split("BOUNDS ", 1)[1].splitlines()[0])

    def assimp(self, name):
        """The counts assimp's own dump gives: positions, normals and
        texture coordinates of its one mesh, and faces."""
        run("assimp", "dump", name, name + ".assxml", cwd=self.dir)
        with open(self.path(name + ".assxml")) as f:
            xml = f.read()
        count = lambda tag: [int(n) for n in re.findall(r"<%s num=\"(\d+)\"" % tag, xml)]
        return {tag: count(tag) for tag in ("Positions", "Normals", "TextureCoords", "FaceList")}

    def pictures(self):
        """A small PNG and JPEG for textures, made by Pillow."""
        picture = Image.fromarray(np.uint8(np.indices((32, 64)).sum(axis=0) * 2)).convert("RGB")
        picture.save(self.path("pic.png"))
        picture.save(self.path("pic.jpg"), quality=90)

    def test_the_khronos_validator_finds_no_errors_or_warnings(self):
        self.write("bumps.pgm", plain_pgm(np.arange(48).reshape(6, 8) * 5, 255))
        self.pictures()
        variants = {"plain": (), "bored": ("--bore", "0.5"), "wedge": ("--arc", "120"),
                    "panel": ("--arc", "200", "--bore", "0.5"), "mirrored": ("--mirror", "--up", "y"),
                    "smooth": ("--smooth",), "png": ("--texture", "pic.png"), "jpeg": ("--texture", "pic.jpg")}
        # Each as a binary and as JSON with its buffer beside it (a name with
        # a blank, which the JSON's URI escapes).
        for name, options in variants.items():
            self.zeb(*options, "bumps.pgm", name + ".glb", "1", "2", "3", "24", "6")
            self.zeb(*options, "bumps.pgm", name + " json.gltf", "1", "2", "3", "24", "6")
        reports = self.validate(*[name + ".glb" for name in variants], *[name + " json.gltf" for name in variants])
        self.assertEqual(len(reports), 2 * len(variants))
        for report in reports:
            self.assertEqual(report["errors"], 0, report)
            self.assertEqual(report["warnings"], 0, report)
        # The pictures' bytes are in the files as they are.
        for name in ("png", "jpeg"):
            with open(self.path(name + ".glb"), "rb") as f, open(self.path("pic." + name[:3].replace("jpe", "jpg")), "rb") as p:
                self.assertIn(p.read(), f.read())

    def test_a_phone_photo_lands_on_its_own_bumps_in_blender(self):
        # Pillow's photo stored turned with EXIF orientation 6, as its own
        # texture: Blender draws the texture as stored, and zeb's heights
        # stand as the photo is shown; the texels Blender finds at the
        # corners follow the heights there, as they do for the same picture
        # saved upright as PNG.
        photo = os.path.join(HERE, "..", "data", "jpeg", "blocks-orientation6-pillow.jpg")
        shutil.copy(photo, self.path("photo.jpg"))
        Image.open(photo).transpose(Image.Transpose.ROTATE_270).save(self.path("upright.png"))
        correlations = {}
        for name, texture in (("phone.glb", "photo.jpg"), ("upright.glb", "upright.png")):
            self.zeb("--per-sample", "--upright", "--no-wrap", "--texture", texture, texture, name, "1", "2")
            correlations[name] = self.blender(name)["texel_correlation"]
        # The blocks' edges fall between texels at this size, so neither is
        # near 1; a texture that does not follow the orientation gives about 0.
        self.assertGreater(correlations["upright.glb"], 0.6, correlations)
        self.assertAlmostEqual(correlations["phone.glb"], correlations["upright.glb"], delta=0.02, msg=correlations)

    def test_blender_and_assimp_read_the_coordinates_and_normals(self):
        self.write("bumps.pgm", plain_pgm(np.arange(48).reshape(6, 8) * 5, 255))
        # 24 x 5 cells: 24 * 6 side vertices and two hubs; the seam's 6
        # again with coordinates; 2 * 24 * 5 + 2 * 24 triangles.
        vertices, seam, faces = 24 * 6 + 2, 6, 2 * 24 * 5 + 2 * 24
        for name in ("m.obj", "m.ply", "m.glb"):
            self.zeb("--uv", "--normals", "bumps.pgm", name, "1", "2", "3", "24", "5")
        self.zeb("bumps.pgm", "plain.obj", "1", "2", "3", "24", "5")
        with open(self.path("plain.obj")) as f:
            positions = np.array([[float(v) for v in line.split()[1:4]] for line in f if line.startswith("v ")])
        # glTF's vertices: a grid of 25 columns, three a triangle of the caps.
        glb_vertices = 25 * 6 + 3 * 2 * 24
        expected = {"m.obj": vertices, "m.ply": vertices + seam, "m.glb": glb_vertices}
        for name, count in expected.items():
            blender = self.blender(name)
            self.assertEqual(blender["uv_layers"], ["UVMap"], name)
            self.assertEqual(blender["vertices"], count, name)
            low, high = positions.min(axis=0), positions.max(axis=0)
            if name.endswith(".obj"):  # Blender takes an OBJ's y for up: zeb's (x, y, z) is its (x, -z, y)
                low, high = np.array([low[0], -high[2], low[1]]), np.array([high[0], -low[2], high[1]])
            np.testing.assert_allclose(blender["min"], low, atol=1e-5, err_msg=name)
            np.testing.assert_allclose(blender["max"], high, atol=1e-5, err_msg=name)
            counts = self.assimp(name)
            self.assertEqual(counts["FaceList"], [faces], name)
            self.assertEqual(len(counts["TextureCoords"]), 1, name)
            self.assertEqual(counts["Normals"], counts["Positions"], name)
            if not name.endswith(".obj"):  # assimp gives an OBJ's corners vertices of their own
                self.assertEqual(counts["Positions"], [count], name)
        # assimp keeps glTF's y up: zeb's (x, y, z) is its (x, z, -y).
        info = run("assimp", "info", "m.glb", cwd=self.dir)
        point = lambda label: [float(v) for v in re.search(r"^%s point\s+\(([^)]*)\)" % label, info, re.M).group(1).split()]
        low, high = positions.min(axis=0), positions.max(axis=0)
        np.testing.assert_allclose(point("Minimum"), [low[0], low[2], -high[1]], atol=1e-5)
        np.testing.assert_allclose(point("Maximum"), [high[0], high[2], -low[1]], atol=1e-5)

    def test_blender_finds_the_texture_through_the_mtl_and_in_the_gltf(self):
        # The OBJ in a folder of its own names the picture, in another, from
        # there (Blender would also look beside the OBJ and in its own
        # folder, so the picture is in neither).
        self.write("bumps.pgm", plain_pgm(np.arange(48).reshape(6, 8) * 5, 255))
        self.pictures()
        os.mkdir(self.path("out"))
        os.mkdir(self.path("pictures"))
        os.rename(self.path("pic.png"), self.path("pictures/pic.png"))
        self.zeb("--texture", "pictures/pic.png", "bumps.pgm", "out/m.obj", "1", "2", "3", "24", "5")
        self.zeb("--texture", "pic.jpg", "bumps.pgm", "m.glb", "1", "2", "3", "24", "5")
        for name in ("out/m.obj", "m.glb"):
            self.assertEqual(self.blender(name)["images"], [[64, 32]], name)

    def povray(self, scene, name, camera_side):
        """Renders `scene` (declarations after the mesh's include) with an
        orthographic camera on zeb's y axis, `camera_side` 1 or -1, facing
        the axis; returns the RGB picture as integers."""
        camera = "camera { orthographic location <0, 1, %d> look_at <0, 1, 0> right <2.4, 0, 0> up <0, 2.4, 0> }\n" % (
            5 * camera_side)
        self.write(name + ".pov", "#version 3.7;\nglobal_settings { assumed_gamma 1 }\n" + camera + scene)
        run("povray", "+I%s.pov" % name, "+O%s.png" % name, "+W120", "+H120", "-D", "-V", "-A", cwd=self.dir)
        return np.asarray(Image.open(self.path(name + ".png")).convert("RGB")).astype(int)

    # zeb's (x, y, z) as POV-Ray's (x, z, y): z up.
    SWAP = "matrix <1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0>"

    def bumps(self, include, camera_side, turn=0):
        """The mask of the raised letter, coloured by distance from the axis;
        the mesh turned `turn` degrees about its axis first."""
        picture = self.povray("#include \"%s\"\nobject { Zeb_Mesh %s rotate <0, %d, 0>\n" % (include, self.SWAP, turn) +
                              "  pigment { cylindrical colour_map { [0 rgb 0] [0.15 rgb 0] [0.2 rgb 1] [1 rgb 1] } scale 1.25 }\n"
                              "  finish { ambient 1 diffuse 0 } }\n", "bumps", camera_side)
        return picture[10:110, 10:110, 0] < 128

    def test_povray_uv_mapping_lays_the_picture_on_its_bumps_with_upright(self):
        field = letter_field()
        self.write("F.pgm", plain_pgm(field, 255))
        # The same letter in red on white, pixel for pixel.
        colour = np.full(field.shape + (3,), 255, np.uint8)
        colour[field > 0] = (255, 0, 0)
        Image.fromarray(colour).save(self.path("F.png"))
        overlaps = {}
        for options in (("--upright",), ()):
            self.zeb("--no-wrap", "--mesh2", "--uv", *options, "F.pgm", "F.inc", "1", "1.2", "2", "160", "72")
            bumps = self.bumps("F.inc", 1)
            picture = self.povray("#include \"F.inc\"\nobject { Zeb_Mesh %s\n" % self.SWAP +
                                  "  texture { uv_mapping pigment { image_map { png \"F.png\" } }\n"
                                  "    finish { ambient 1 diffuse 0 } } }\n", "textured", 1)[10:110, 10:110]
            red = (picture[..., 0] > 200) & (picture[..., 1] < 80)
            self.assertGreater(red.sum(), 200, options)
            overlaps[options] = (red & bumps).sum() / (red | bumps).sum(), leaning(red), leaning(bumps)
        # The picture's top row lies on the top ring, as the heights' first
        # row does with --upright: the red letter covers the raised one.
        overlap, red, raised = overlaps[("--upright",)]
        self.assertGreater(overlap, 0.75, overlaps)
        self.assertEqual(red, (-1, -1))
        self.assertEqual(raised, (-1, -1))
        # Without it the heights stand on their head and the picture does not.
        overlap, red, raised = overlaps[()]
        self.assertLess(overlap, 0.6, overlaps)
        self.assertEqual(red, (-1, -1))
        self.assertEqual(raised, (-1, 1))

    def test_the_preview_reads_as_povray_renders_the_letter(self):
        # The preview looks at the picture's middle from outside: the letter
        # is moved there, to column 20 of 40 (180 degrees, mirrored or not),
        # and POV-Ray looks at it from -y with the mesh turned a quarter to
        # bring it there. Both pictures' letters lean the same way: an
        # upright F's ink (and its outline's) lies left of and above its
        # box's middle, a mirrored one right of it.
        self.write("blank.pgm", plain_pgm(np.zeros((18, 40), int), 255))
        cases = ((("--upright",), 10, (-1, -1)), ((), 10, (-1, 1)), (("--upright", "--mirror"), 10, (1, -1)))
        for options, roll, expected in cases:
            self.write("F.pgm", plain_pgm(letter_field(roll), 255))
            common = ("--no-wrap", "--mesh2", *options)
            self.zeb(*common, "--preview", "F.png", "F.pgm", "F.inc", "1", "1.2", "2", "160", "72")
            self.zeb(*common, "--preview", "blank.png", "blank.pgm", "blank.inc", "1", "1.2", "2", "160", "72")
            preview = np.asarray(Image.open(self.path("F.png"))).astype(float) / 65535
            plain = np.asarray(Image.open(self.path("blank.png"))).astype(float) / 65535
            # The letter's walls: steps in shade beyond those between the
            # plain column's neighbouring facets (about 0.03 here).
            letter = outline(preview, 0.05) & ~outline(plain, 0.05)
            self.assertGreater(letter.sum(), 1000, options)
            rendered = self.bumps("F.inc", -1, -90)  # POV-Ray turns left-handed: 180 to 270 degrees
            self.assertEqual(leaning(rendered), expected, f"POV-Ray {options}")
            self.assertEqual(leaning(letter), expected, f"preview {options}")
