"""zeb and fieldconv against the programs users pair them with.

Each test runs the real program from Debian's packages and compares values,
not just exit statuses. A missing program is a failure, not a skip.

Environment: ZEB and FIELDCONV name the built commands; EXAMPLES the
examples folder.
"""
import json
import math
import os
import re
import subprocess
import tempfile
import unittest

import meshio
import numpy as np
import scipy.io
import stl
from PIL import Image

ZEB = os.environ["ZEB"]
FIELDCONV = os.environ["FIELDCONV"]
EXAMPLES = os.environ["EXAMPLES"]
PNG_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "png")
MAT5_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "mat5")
TIFF_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "tiff")
JPEG_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "jpeg")
PICTURE_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "pictures")
DEM_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dem")

# A 5 x 3 field of 16-bit codes, row 0 first.
CODES16 = np.array([[0, 1, 256, 4660, 65535],
                    [32768, 32767, 513, 1000, 40000],
                    [65534, 2, 255, 12345, 54321]])
LEVELS8 = np.array([[0, 1, 127, 128, 255],
                    [10, 20, 30, 40, 50],
                    [254, 253, 3, 2, 100]])


def run(*command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError(f"{command} exited {result.returncode}: {result.stderr}")
    return result.stdout


def plain_pgm(levels, maxval):
    rows = "\n".join(" ".join(str(v) for v in row) for row in levels)
    return f"P2\n{levels.shape[1]} {levels.shape[0]}\n{maxval}\n{rows}\n"


class ScratchFolder:
    """A fresh folder for each test, and files in it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)


class Interop(ScratchFolder, unittest.TestCase):

    def loaded(self, name):
        """The field zeb's library loads from a file, through fieldconv to
        MAT (single precision, values unchanged) and scipy."""
        run(FIELDCONV, name, "loaded.mat", cwd=self.dir)
        return scipy.io.loadmat(self.path("loaded.mat"))["topo"]

    # Meshes in their clients.

    def test_povray_renders_the_example_scene(self):
        run(ZEB, os.path.join(EXAMPLES, "ripples.pgm"), "ripples.inc", "1", "1.3", "3", "96", "48", cwd=self.dir)
        run("povray", "+I" + os.path.join(EXAMPLES, "cylinder.pov"), "+Oscene.png", "+W160", "+H120", "-D", "-V",
            cwd=self.dir)
        picture = np.asarray(Image.open(self.path("scene.png")).convert("RGB")).astype(int)
        red, green, blue = picture[..., 0], picture[..., 1], picture[..., 2]
        column = (red > blue + 40) & (red > green + 20)  # the column's orange
        self.assertGreater(column.mean(), 0.15)
        self.assertTrue(column[60, 80], "the column stands in the middle")

    def test_povray_renders_the_smooth_mesh2_example(self):
        run(ZEB, "--mesh2", "--smooth", os.path.join(EXAMPLES, "ripples.pgm"), "ripples-mesh2.inc", "1", "1.3", "3",
            "96", "48", cwd=self.dir)
        run("povray", "+I" + os.path.join(EXAMPLES, "smooth.pov"), "+Oscene.png", "+W160", "+H120", "-D", "-V",
            cwd=self.dir)
        picture = np.asarray(Image.open(self.path("scene.png")).convert("RGB")).astype(int)
        red, green, blue = picture[..., 0], picture[..., 1], picture[..., 2]
        column = (red > blue + 40) & (red > green + 20)
        self.assertGreater(column.mean(), 0.15)
        self.assertTrue(column[60, 80], "the column stands in the middle")

    def render_letter(self, *options, inside=False):
        """An "F" (bar on top, stem on the left) wrapped on a cylinder and
        rendered by POV-Ray from outside, facing the letter (or from the
        axis, looking out at it), coloured by distance from the axis:
        returns the mask of the raised letter."""
        letter = ["11111", "10000", "10000", "11110", "10000", "10000", "10000"]
        field = np.zeros((18, 40), int)
        for r, row in enumerate(letter):
            for c, bit in enumerate(row):
                if bit == "1":
                    field[2 + 2 * r:4 + 2 * r, 5 + 2 * c:7 + 2 * c] = 255
        self.write("F.pgm", plain_pgm(field, 255))
        run(ZEB, "--quiet", "--no-wrap", "--mesh2", *options, "F.pgm", "F.inc", "1", "1.2", "2", "160", "72",
            cwd=self.dir)
        # Column 10 of 40, the letter's middle, lies at 90 degrees: on zeb's
        # +y axis, which the y-z swap of the example scenes turns into
        # POV-Ray's +z, where the camera stands (on -y and -z mirrored).
        side = -1 if "--mirror" in options else 1
        location, look_at = ((0, side * 0.01), (0, side * 5)) if inside else ((0, side * 5), (0, 0))
        camera = "camera { orthographic location <%g, 1, %g> look_at <%g, 1, %g> right <2.4, 0, 0> up <0, 2.4, 0> }\n" % (
            location + look_at)
        self.write("F.pov", "#version 3.7;\nglobal_settings { assumed_gamma 1 }\n#include \"F.inc\"\n" + camera + """\
object { Zeb_Mesh matrix <1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0>
  pigment { cylindrical colour_map { [0 rgb 0] [0.15 rgb 0] [0.2 rgb 1] [1 rgb 1] } scale 1.25 }
  finish { ambient 1 diffuse 0 } }
""")
        run("povray", "+IF.pov", "+OF.png", "+W120", "+H120", "-D", "-V", "-A", cwd=self.dir)
        picture = np.asarray(Image.open(self.path("F.png")).convert("L")).astype(int)
        inside = picture[10:110, 10:110]  # off the cylinder's outline
        return inside < 128

    def letter_parts(self, mask):
        rows, columns = np.nonzero(mask)
        top, bottom, left, right = rows.min(), rows.max(), columns.min(), columns.max()
        width = right - left + 1
        span = lambda r: np.count_nonzero(mask[r]) / width
        lowest = mask[bottom - (bottom - top) // 4:bottom + 1]
        highest = mask[top:top + (bottom - top) // 4 + 1]
        centre = (left + right) / 2
        return span(top + 1), span(bottom - 1), np.nonzero(highest)[1].mean() - centre, np.nonzero(lowest)[1].mean() - centre

    def test_a_letter_stands_upright_with_upright_and_reads_left_to_right(self):
        top_span, bottom_span, top_offset, bottom_offset = self.letter_parts(self.render_letter("--upright"))
        self.assertGreater(top_span, 0.8, "the bar is on top")
        self.assertLess(bottom_span, 0.4, "only the stem reaches the bottom")
        self.assertLess(bottom_offset, -5, "the stem is on the left, not mirrored")
        # Without --upright the field's first row is the bottom ring: the
        # letter stands on its head.
        top_span, bottom_span, top_offset, bottom_offset = self.letter_parts(self.render_letter())
        self.assertLess(top_span, 0.4)
        self.assertGreater(bottom_span, 0.8)
        self.assertLess(top_offset, -5)

    def test_a_mirrored_letter_reads_right_from_inside(self):
        # Seen from the axis (a lamp shade's inside, a rolling pin's print),
        # the mirrored letter has its stem on the left; the plain one on the
        # right, reading backwards.
        for options, stem in ((("--upright", "--mirror"), -1), (("--upright",), 1)):
            top_span, bottom_span, top_offset, bottom_offset = self.letter_parts(self.render_letter(*options, inside=True))
            self.assertGreater(top_span, 0.8, options)
            self.assertLess(bottom_span, 0.4, options)
            self.assertGreater(stem * bottom_offset, 5, options)

    def blender_bounds(self, name):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_bounds.py")
        out = run("blender", "-b", "--factory-startup", "--python", script, "--", name, cwd=self.dir)
        return json.loads(out.split("BOUNDS ", 1)[1].splitlines()[0])

    def test_blender_stands_an_up_y_obj_upright(self):
        # Blender's OBJ importer expects Y up: the --up y file comes in with
        # zeb's own coordinates (the column on z = 0..5), the plain one on
        # its side.
        self.write("F.pgm", plain_pgm(np.arange(40).reshape(5, 8) * 6, 255))
        run(ZEB, "--quiet", "--up", "y", "F.pgm", "up.obj", "1", "1.3", "5", "24", "6", cwd=self.dir)
        run(ZEB, "--quiet", "F.pgm", "plain.obj", "1", "1.3", "5", "24", "6", cwd=self.dir)
        with open(self.path("plain.obj")) as f:
            zeb = np.array([[float(v) for v in line.split()[1:4]] for line in f if line.startswith("v ")])
        up = self.blender_bounds("up.obj")
        self.assertEqual(up["vertices"], len(zeb))
        np.testing.assert_allclose(up["min"], zeb.min(axis=0), atol=1e-5)
        np.testing.assert_allclose(up["max"], zeb.max(axis=0), atol=1e-5)
        self.assertAlmostEqual(up["max"][2], 5.0, places=5)
        lying = self.blender_bounds("plain.obj")
        self.assertAlmostEqual(lying["max"][2] - lying["min"][2], zeb[:, 1].max() - zeb[:, 1].min(), places=5)
        self.assertLess(lying["max"][2], 2, "without --up y the column lies on its side")

    def test_assimp_reads_the_raw_triangles(self):
        self.write("flat.pgm", "P2 1 1 255 255\n")
        run(ZEB, "flat.pgm", "mesh.raw", "1", "2", "2.5", "7", "5", cwd=self.dir)
        info = run("assimp", "info", "mesh.raw", cwd=self.dir)
        self.assertEqual(int(re.search(r"^Faces:\s+(\d+)", info, re.M).group(1)), 2 * 7 * 5)
        top = [float(v) for v in re.search(r"^Maximum point\s+\(([^)]*)\)", info, re.M).group(1).split()]
        self.assertAlmostEqual(top[2], 2.5, places=5)
        self.assertAlmostEqual(top[0], 2.0, places=5)

    # Closed solids in the programs that print and model them.

    SOLID = ("1", "2", "3", "24", "5")  # radius 2 everywhere on a flat field

    def solid(self, name, *options):
        self.write("flat.pgm", "P2 1 1 255 255\n")
        run(ZEB, "--quiet", *options, "flat.pgm", name, *self.SOLID, cwd=self.dir)
        return self.path(name)

    @staticmethod
    def prism(radius, n=24, height=3.0, arc=360.0):
        return n / 2 * radius * radius * math.sin(math.radians(arc) / n) * height

    def test_admesh_finds_one_closed_correctly_wound_part(self):
        bored = self.prism(2) - self.prism(0.5)
        wedge, panel = self.prism(2, arc=100), self.prism(2, arc=100) - self.prism(0.5, arc=100)
        for options, volume in (((), self.prism(2)), (("--bore", "0.5"), bored), (("--mirror",), self.prism(2)),
                                (("--mirror", "--up", "y", "--bore", "0.5"), bored), (("--arc", "100"), wedge),
                                (("--arc", "100", "--bore", "0.5"), panel),
                                (("--arc", "250", "--mirror", "--up", "y"), self.prism(2, arc=250))):
            report = run("admesh", self.solid("pin.stl", *options), cwd=self.dir)
            counts = {key: int(value) for key, value in re.findall(r"^(\w[\w ]*?)\s*:\s+(\d+)\b", report, re.M)}
            self.assertEqual(counts["Number of parts"], 1, options)
            for key in ("Total disconnected facets", "Degenerate facets", "Facets reversed", "Backwards edges",
                        "Normals fixed", "Edges fixed", "Facets added", "Facets removed"):
                self.assertEqual(counts[key], 0, f"{key} {options}")
            admesh_volume = float(re.search(r"Volume\s*:\s*([\d.]+)", report).group(1))
            self.assertAlmostEqual(admesh_volume, volume, places=4)

    def test_prusa_slicer_slices_stl_obj_and_bored_stl(self):
        for name, options in (("pin.stl", ()), ("pin.obj", ()), ("bored.stl", ("--bore", "0.5")),
                              ("panel.stl", ("--arc", "120", "--bore", "1.5")), ("wedge.obj", ("--arc", "90")),
                              ("textured.obj", ("--uv", "--normals", "--bore", "0.5"))):
            mesh = self.solid(name, *options)
            info = run("prusa-slicer", "--info", mesh, cwd=self.dir)
            self.assertIn("manifold = yes", info, name)
            self.assertRegex(info, r"number_of_parts =\s+1\b", name)
            run("prusa-slicer", "--export-gcode", mesh, "--output", "out.gcode", cwd=self.dir)
            with open(self.path("out.gcode")) as f:
                moves = sum(1 for line in f if line.startswith("G1 "))
            self.assertGreater(moves, 100, name)

    def test_assimp_meshio_and_numpy_stl_load_every_kind(self):
        # 24 x 5 cells: 24 * 6 side vertices and two centres; 2 * 24 * 5
        # side triangles and 2 * 24 in the fans.
        vertices, faces = 24 * 6 + 2, 2 * 24 * 5 + 2 * 24
        for name in ("m.stl", "m.obj", "m.ply"):
            mesh = self.solid(name)
            info = run("assimp", "info", mesh, cwd=self.dir)
            self.assertEqual(int(re.search(r"^Faces:\s+(\d+)", info, re.M).group(1)), faces, name)
            loaded = meshio.read(mesh)
            self.assertEqual(sum(len(c.data) for c in loaded.cells if c.type == "triangle"), faces, name)
            if not name.endswith(".stl"):  # STL has no shared vertices to count
                self.assertEqual(len(loaded.points), vertices, name)
        solid = stl.mesh.Mesh.from_file(self.path("m.stl"))
        self.assertEqual(len(solid.vectors), faces)
        self.assertTrue(solid.is_closed())
        volume, _, _ = solid.get_mass_properties()
        self.assertAlmostEqual(volume, self.prism(2), places=4)

    # Heightfields written by other tools, loaded by zeb's library.

    def test_netpbm_pgm_files_load(self):
        for levels, maxval in ((LEVELS8, 255), (CODES16, 65535)):
            self.write("plain.pgm", plain_pgm(levels, maxval))
            with open(self.path("plain.pgm"), "rb") as source, open(self.path("raw.pgm"), "wb") as target:
                subprocess.run(["pnmtopnm"], stdin=source, stdout=target, check=True)
            with open(self.path("raw.pgm"), "rb") as f:
                self.assertEqual(f.read(2), b"P5")
            expected = (levels / maxval).astype(np.float32)
            np.testing.assert_array_equal(self.loaded("raw.pgm"), expected)

    def test_imagemagick_ascii_pgm_and_grey_gif_load(self):
        self.write("in.pgm", plain_pgm(LEVELS8, 255))
        run("/usr/bin/convert", "in.pgm", "-compress", "none", "ascii.pgm", cwd=self.dir)
        np.testing.assert_array_equal(self.loaded("ascii.pgm"), (LEVELS8 / 255).astype(np.float32))

        run("/usr/bin/convert", "in.pgm", "grey.gif", cwd=self.dir)
        gif = Image.open(self.path("grey.gif"))
        self.assertEqual(gif.mode, "P")
        indices = np.asarray(gif)
        # The file's palette holds only the greys used: the field holds the
        # palette indices, which are not the grey levels.
        self.assertFalse(np.array_equal(indices, LEVELS8))
        np.testing.assert_array_equal(self.loaded("grey.gif"), (indices / 255).astype(np.float32))

    def test_scipy_level4_mat_files_load(self):
        values = CODES16 / 65535 * 1000.0  # heights in metres, not scaled
        for dtype in (np.float64, np.float32):
            scipy.io.savemat(self.path("in.mat"), {"topo": values.astype(dtype)}, format="4")
            np.testing.assert_array_equal(self.loaded("in.mat"), values.astype(dtype).astype(np.float32))

    def test_every_png_pillow_decodes_loads_with_its_values(self):
        for name in sorted(os.listdir(PNG_FIXTURES)):
            if not name.endswith(".png"):
                continue
            image = Image.open(os.path.join(PNG_FIXTURES, name))
            values = np.asarray(image).astype(np.float64)
            tolerance = 1e-7
            if image.mode == "1":
                expected = values
            elif image.mode == "I":
                expected = values / 65535
            elif image.mode == "LA":
                expected = values[..., 0] / 255
            elif image.mode in ("RGB", "RGBA", "P"):
                # A palette image by its entries' colours, as Pillow converts it.
                if image.mode == "P":
                    values = np.asarray(image.convert("RGB")).astype(np.float64)
                rgb = values[..., :3] / 255
                expected = 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]
                if image.info.get("bits", 8) == 16 or "16" in name:
                    tolerance = 1 / 255  # Pillow keeps 8 bits of a 16-bit RGB image
            else:  # "L"
                expected = values / 255
            np.testing.assert_allclose(self.loaded(os.path.join(PNG_FIXTURES, name)), expected, rtol=0,
                                       atol=tolerance, err_msg=name)

    def test_every_bmp_and_webp_loads_as_pillow_decodes_it(self):
        names = sorted(n for n in os.listdir(PICTURE_FIXTURES) if n.endswith((".bmp", ".webp")))
        self.assertGreaterEqual(len(names), 4)
        for name in names:
            path = os.path.join(PICTURE_FIXTURES, name)
            rgb = np.asarray(Image.open(path).convert("RGB")).astype(np.float64) / 255
            expected = 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]
            np.testing.assert_allclose(self.loaded(path), expected, rtol=1e-6, atol=1e-6, err_msg=name)

    def test_every_jpeg_loads_as_pillow_decodes_it_upright(self):
        # Pillow decodes with the same libjpeg; exif_transpose turns the
        # picture as viewers show it.
        from PIL import ImageOps
        names = sorted(n for n in os.listdir(JPEG_FIXTURES) if n.endswith(".jpg") and not n.startswith("cmyk"))
        self.assertGreaterEqual(len(names), 9)
        for name in names:
            image = ImageOps.exif_transpose(Image.open(os.path.join(JPEG_FIXTURES, name)))
            values = np.asarray(image).astype(np.float64) / 255
            if image.mode == "RGB":
                values = 0.2126 * values[..., 0] + 0.7152 * values[..., 1] + 0.0722 * values[..., 2]
            np.testing.assert_allclose(self.loaded(os.path.join(JPEG_FIXTURES, name)), values, rtol=0, atol=1e-6,
                                       err_msg=name)

    def test_every_tiff_loads_as_gdal_and_pillow_read_it(self):
        from osgeo import gdal
        gdal.UseExceptions()
        scale = {gdal.GDT_Byte: 255, gdal.GDT_UInt16: 65535, gdal.GDT_UInt32: 4294967295}
        names = sorted(n for n in os.listdir(TIFF_FIXTURES) if n.endswith(".tif"))
        self.assertGreaterEqual(len(names), 11)
        for name in names:
            path = os.path.join(TIFF_FIXTURES, name)
            loaded = self.loaded(path)
            try:
                with Image.open(path) as image:
                    mode = image.mode
                    image.load()
            except Exception:  # Pillow reads no 64-bit floats; GDAL does
                mode = "F;64"
            if mode in ("RGB", "P"):
                rgb = np.asarray(image.convert("RGB")).astype(np.float64) / 255
                expected = 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]
            elif mode == "1":
                expected = np.asarray(image).astype(np.float64)
            else:
                dataset = gdal.Open(path)  # the band lives only as long as its dataset
                band = dataset.GetRasterBand(1)
                raw = band.ReadAsArray()
                structure = band.GetMetadata("IMAGE_STRUCTURE")
                signed_bytes = structure.get("PIXELTYPE") == "SIGNEDBYTE"
                if signed_bytes:  # GDAL hands signed bytes over as unsigned; kept as stored
                    raw = raw.astype(np.uint8).view(np.int8)
                bits = int(structure.get("NBITS", 0))
                divisor = 1 if signed_bytes else (1 << bits) - 1 if bits else scale.get(band.DataType, 1)
                expected = raw.astype(np.float64) / divisor
                if "miniswhite" in name:  # GDAL gives the stored levels; white is 0
                    expected = 1 - expected
                nodata = band.GetNoDataValue()
                if nodata is not None:  # zeb gives those samples the lowest valid value, 0 for none
                    holes = np.isnan(expected) if np.isnan(nodata) else expected == nodata
                    expected[holes] = expected[~holes].min() if (~holes).any() else 0
            np.testing.assert_allclose(loaded, expected, rtol=1e-7, atol=1e-7, err_msg=name)

    def test_every_mat5_loads_as_scipy_reads_it(self):
        names = sorted(n for n in os.listdir(MAT5_FIXTURES) if n.endswith(".mat") and not n.startswith("none"))
        self.assertGreaterEqual(len(names), 6)
        numeric = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"}
        for name in names:
            path = os.path.join(MAT5_FIXTURES, name)
            # The first numeric matrix of at least 2 x 2, in SciPy's order.
            first = next(v for v, shape, cls in scipy.io.whosmat(path)
                         if cls in numeric and len(shape) == 2 and min(shape) >= 2)
            expected = scipy.io.loadmat(path)[first].astype(np.float64)
            np.testing.assert_array_equal(self.loaded(path), expected.astype(np.float32), err_msg=name)
            if "other" not in scipy.io.loadmat(path):
                continue
            run(FIELDCONV, "--var", "other", path, "other.mat", cwd=self.dir)
            np.testing.assert_array_equal(scipy.io.loadmat(self.path("other.mat"))["topo"],
                                          scipy.io.loadmat(path)["other"].astype(np.float32), err_msg=name)

    def test_gdal_and_pillow_read_written_tiff_floats(self):
        from osgeo import gdal
        gdal.UseExceptions()
        values = np.array([[0, 0.1, -877.25, 1e30], [np.nan, 0.5, 2, -1]], dtype=np.float32)
        scipy.io.savemat(self.path("in.mat"), {"topo": values.astype(np.float64)}, format="4")
        run(FIELDCONV, "in.mat", "out.tif", cwd=self.dir)
        by_gdal = gdal.Open(self.path("out.tif")).ReadAsArray()
        by_pillow = np.asarray(Image.open(self.path("out.tif")))
        for got in (by_gdal, by_pillow):
            self.assertEqual(got.dtype, np.float32)
            np.testing.assert_array_equal(got, values)
        # ImageMagick (Debian's Q16 build clamps floats to [0, 1] and keeps
        # 16 bits) for values in that range, read back as floats.
        unit = np.array([[0, 0.25, 0.5], [0.75, 1, 0.1]], dtype=np.float32)
        scipy.io.savemat(self.path("unit.mat"), {"topo": unit.astype(np.float64)}, format="4")
        run(FIELDCONV, "unit.mat", "unit.tif", cwd=self.dir)
        grey = subprocess.run(["/usr/bin/convert", "unit.tif", "-define", "quantum:format=floating-point", "-depth", "32",
                               "-endian", "LSB", "gray:-"], cwd=self.dir, capture_output=True, check=True).stdout
        np.testing.assert_allclose(np.frombuffer(grey, dtype="<f4").reshape(2, 3), unit, atol=2 / 65535)

    # Heightfields written by zeb's library, read by other tools.

    def test_written_png_reads_back_in_pillow_imagemagick_and_netpbm(self):
        self.fieldconv_from(CODES16, 65535, "out.png")
        image = Image.open(self.path("out.png"))
        self.assertEqual((image.mode, image.size), ("I", (5, 3)))
        self.assertEqual(image.info.get("interlace", 0), 0)
        np.testing.assert_array_equal(np.asarray(image), CODES16)

        raw = subprocess.run(["/usr/bin/convert", "out.png", "-depth", "16", "-endian", "MSB", "gray:-"], cwd=self.dir,
                             capture_output=True, check=True).stdout
        np.testing.assert_array_equal(np.frombuffer(raw, ">u2").reshape(3, 5), CODES16)

        pgm = subprocess.run(["pngtopnm", "out.png"], cwd=self.dir, capture_output=True, check=True).stdout
        header, _, _ = pgm.partition(b"\n65535\n")
        self.assertEqual(header.split(), [b"P5", b"5", b"3"])
        np.testing.assert_array_equal(np.frombuffer(pgm[-30:], ">u2").reshape(3, 5), CODES16)


    def fieldconv_from(self, levels, maxval, target):
        self.write("source.pgm", plain_pgm(levels, maxval))
        run(FIELDCONV, "source.pgm", target, cwd=self.dir)

    def test_netpbm_reads_written_pgm(self):
        for target in ("out.pgm", "out.pg8"):
            self.fieldconv_from(LEVELS8, 255, target)
            plain = run("pnmtopnm", "-plain", target, cwd=self.dir).split()
            self.assertEqual(plain[:4], ["P2", "5", "3", "255"])
            np.testing.assert_array_equal(np.array(plain[4:], int).reshape(3, 5), LEVELS8)

    def test_netpbm_reads_a_dem_written_as_pgm(self):
        # A DEM in metres, far outside 0..1: each format's levels are clamped,
        # so netpbm finds no value above maxval.
        grid = os.path.join(DEM_FIXTURES, "grid-gdal.asc")
        for target in ("dem.pgm", "dem.pg8"):
            run(FIELDCONV, grid, target, cwd=self.dir)
            plain = run("pnmtopnm", "-plain", target, cwd=self.dir).split()
            self.assertEqual(plain[:4], ["P2", "4", "3", "255"])
            values = np.array(plain[4:], int)
            self.assertTrue(((values >= 0) & (values <= 255)).all(), values)

    def test_gdal_reads_the_ascii_grid_and_srtm_tile_as_zeb_does(self):
        from osgeo import gdal
        gdal.UseExceptions()
        grid = os.path.join(DEM_FIXTURES, "grid-gdal.asc")
        dataset = gdal.Open(grid)  # held: its band is freed with it
        band = dataset.GetRasterBand(1)
        expected = band.ReadAsArray().astype(np.float32)
        holes = expected == band.GetNoDataValue()
        expected[holes] = expected[~holes].min()
        np.testing.assert_array_equal(self.loaded(grid), expected)
        # An SRTM tile of heights 10 r - c (a void at 5, 7), as GDAL's
        # SRTMHGT driver reads it by its name.
        r, c = np.mgrid[0:1201, 0:1201]
        heights = (10 * (r % 300) - c % 100).astype(">i2")
        heights[5, 7] = -32768
        tile = self.path("N46E007.hgt")
        heights.tofile(tile)
        by_gdal = gdal.Open(tile).ReadAsArray().astype(np.float32)
        by_gdal[5, 7] = by_gdal[by_gdal != -32768].min()
        np.testing.assert_array_equal(self.loaded(tile), by_gdal)

    def test_pillow_reads_written_gif_indices_and_gray_ramp(self):
        self.fieldconv_from(LEVELS8, 255, "out.gif")
        gif = Image.open(self.path("out.gif"))
        self.assertEqual(gif.mode, "P")
        np.testing.assert_array_equal(np.asarray(gif), LEVELS8)
        palette = np.array(gif.getpalette()).reshape(-1, 3)
        self.assertEqual(len(palette), 256)
        i = np.arange(256)
        np.testing.assert_array_equal(palette, np.stack([np.maximum(i - 2, 0), i, np.maximum(i - 3, 0)], axis=1))
        self.assertNotIn("transparency", gif.info)

    def test_scipy_and_numpy_read_written_matrices(self):
        self.fieldconv_from(CODES16, 65535, "out.mat")
        matrix = scipy.io.loadmat(self.path("out.mat"))["topo"]
        self.assertEqual(matrix.dtype, np.float32)
        np.testing.assert_array_equal(matrix, (CODES16 / 65535).astype(np.float32))

        run(FIELDCONV, "source.pgm", "out.oct", cwd=self.dir)
        text = np.loadtxt(self.path("out.oct"), comments="#", ndmin=2)
        self.assertEqual(text.shape, (3, 5))
        np.testing.assert_allclose(text, CODES16 / 65535, rtol=1e-6, atol=1e-12)

    def test_povray_height_fields_from_written_files(self):
        # A ridge across a 64 x 64 field, rendered from above with grazing
        # light, once from each 16- or 8-bit format the library writes.
        y, x = np.mgrid[0:64, 0:64]
        codes = (np.exp(-((x - 40) ** 2) / 60.0) * 60000 + y * 40).astype(int)
        renders = {}
        for target in ("f.pot", "f.tga", "f.pgm", "f.png", "flat.pgm"):
            self.fieldconv_from(codes if target != "flat.pgm" else codes * 0, 65535, target)
            kind = target.split(".")[1]
            self.write("hf.pov", f"""
#version 3.7;
global_settings {{ assumed_gamma 1.0 }}
camera {{ orthographic location <0.5, 5, 0.5> look_at <0.5, 0, 0.5> right x up z }}
light_source {{ <-3, 1.5, 0.5> color rgb 1 }}
height_field {{ {kind} "{target}" smooth pigment {{ color rgb 1 }} finish {{ ambient 0 diffuse 1 }} }}
""")
            run("povray", "+Ihf.pov", "+Ohf.png", "+W64", "+H64", "-D", "-V", cwd=self.dir)
            renders[target] = np.asarray(Image.open(self.path("hf.png")).convert("L")).astype(float)
        flat = renders.pop("flat.pgm")
        for target, picture in renders.items():
            self.assertGreater(np.abs(picture - flat).mean(), 10, f"{target} shows its heights")
        self.assertLess(np.abs(renders["f.pot"] - renders["f.tga"]).mean(), 2)
        self.assertLess(np.abs(renders["f.pot"] - renders["f.pgm"]).mean(), 6)
        self.assertLess(np.abs(renders["f.png"] - renders["f.pot"]).mean(), 2)
        self.assertLess(np.abs(renders["f.png"] - renders["f.pgm"]).mean(), 6)

    def test_povray_renders_an_include_from_a_dem_with_holes(self):
        # A DEM with NaN holes, as SciPy saves one: the include holds no nan,
        # which POV-Ray cannot parse, and renders.
        dem = np.linspace(0, 1, 48).reshape(6, 8)
        dem[2, 3] = dem[4, 5] = np.nan
        scipy.io.savemat(self.path("holes.mat"), {"dem": dem})
        result = subprocess.run([ZEB, "holes.mat", "holes.inc", "1", "1.3", "2", "24", "6"], cwd=self.dir,
                                capture_output=True, text=True, check=True)
        self.assertIn("2 samples that are not a number", result.stderr)
        with open(self.path("holes.inc")) as f:
            self.assertNotIn("nan", f.read())
        self.write("holes.pov", """
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, -6, 1> look_at <0, 0, 1> }
light_source { <0, -10, 5> color rgb 1 }
mesh { #include "holes.inc" pigment { color rgb 1 } }
""")
        run("povray", "+Iholes.pov", "+Oholes.png", "+W64", "+H64", "-D", "-V", cwd=self.dir)
        picture = np.asarray(Image.open(self.path("holes.png")).convert("L")).astype(float)
        self.assertGreater(picture.max(), 50, "the column is drawn")


if __name__ == "__main__":
    unittest.main()
