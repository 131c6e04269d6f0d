// Benchmarks of zeb's main job, each against a baseline measured in the same
// run, printed as ratios:
//   mesh output    whole zeb runs of every kind, default threads and one,
//                  on every core and on two, vs the same bytes written
//                  from memory to a new file (the fastest of two tries
//                  each of 1 MiB fwrites and of writes with blocks
//                  reserved ahead as zeb reserves them), and vs one
//                  fprintf per triangle line
//   P2 reading     read_by_content  vs a strtod-per-token reader
//   peak memory    a whole zeb run  vs the heightfield's own bytes, per kind
//                  (OBJ and PLY also with texture coordinates and normals)
//   preview        a whole STL run with --preview vs the same run without
//   POV-Ray        parsing a mesh2 include vs the triangle list of the
//                  same mesh (POV-Ray from PATH)
//
// Usage: zeb_bench [scratch folder]   (default /tmp)
#include <fcntl.h>
#include <sched.h>
#include <spng.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "mesh/mesh.h"

// The benchmark speaks the library's own names.
using namespace zeb;

namespace {

double seconds_of(const std::function<void()>& job, int repeats = 3) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        job();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::vector<float> bench_field;

cylinder_mesh make_mesh(std::uint32_t size, int cells) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    bench_field.resize(static_cast<std::size_t>(size) * size);
    for (float& s : bench_field) s = sample(random);
    cylinder_mesh mesh;
    mesh.field = bench_field.data();
    mesh.xsize = mesh.ysize = size;
    mesh.rad1 = 1.0;
    mesh.rad2 = 1.5;
    mesh.height = 4.0;
    mesh.n_circum = mesh.n_high = cells;
    return mesh;
}

// The mesh as a plain converter writes it: one fprintf per triangle line.
void write_with_fprintf(const cylinder_mesh& mesh, int raw, const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "w");
    const char* format = raw ? "%1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g\n"
                             : "triangle{<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>}\n";
    std::fputs(raw ? "ZEB\n" : "/* Include file for POV-Ray : cylinder from heightfield */\n", f);
    for (int i = 0; i < mesh.n_circum; ++i)
        for (int j = 0; j < mesh.n_high; ++j) {
            const column_geometry left = column_at(mesh, i), right = column_at(mesh, i + 1);
            const vertex a = vertex_at(mesh, left, j), b = vertex_at(mesh, right, j);
            const vertex c = vertex_at(mesh, left, j + 1), d = vertex_at(mesh, right, j + 1);
            std::fprintf(f, format, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
            std::fprintf(f, format, c.x, c.y, c.z, b.x, b.y, b.z, d.x, d.y, d.z);
        }
    std::fclose(f);
}

// Reads a whole file into `bytes`, whose memory is kept from one call to
// the next so that this process does not grow and shrink between writers.
void read_into(std::string& bytes, const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    bytes.clear();
    if (f == nullptr) return;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
}

std::string slurp(const std::string& name) {
    std::string text;
    read_into(text, name);
    return text;
}

void write_bytes(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void quiet(const std::function<void()>& job) {
    std::fflush(stdout);
    FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    job();
    std::fclose(stdout);
    stdout = saved;
}

// Seconds of one run of a command found on PATH, or a negative value when
// it cannot be run or fails.
double run_seconds(std::vector<std::string> args, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    int status = 0;
    if (spawned) waitpid(child, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::filesystem::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1.0;
}

// The limit a mesh writer works against: the same bytes, already in
// memory, written to a new file in the same folder by the faster of two
// plain writers: fopen, 1 MiB fwrites and fclose; and open, 1 MiB writes
// with the blocks reserved ahead of them as zeb reserves a new file's (by
// fallocate, in steps of 8 MiB, then as much as is written, up to
// 128 MiB, and what is left past the end given back by ftruncate), close.
// Each MiB is first copied, untimed, into a buffer of its own, so that it
// is written from the cache as zeb writes each piece from the cache of the
// core that made it: written straight from the whole file's bytes, the
// limit read them from memory, and took 1.4 to 1.6 times as long (a 669 MB
// mesh2 file and a 235 MB glTF binary, medians of 11 pairs).
//
// Every timed writer, zeb or either of these, starts in the same state:
// after a sync, with the file the writer before it wrote (the same bytes)
// removed just then, so that the pages it takes for the page cache are
// the ones that file gave back. On a virtual machine that hands free
// memory back to its host, a page the host has taken back costs
// microseconds to fill again: when the limit's writers wrote after zeb's
// file had stood a while and this process held two copies of the bytes,
// they took 0.55 to 0.75 s for 669 to 720 MB of POV-Ray and mesh2 text
// that they write in 0.10 to 0.12 s this way.

// Readies a writer of `name`: removes any file of that name, syncs, then
// removes the file the previous writer left.
void start_after(const std::string& name, const std::string& previous) {
    std::remove(name.c_str());
    sync();
    std::remove(previous.c_str());
}

// The time of the calls made through it, and none of what lies between.
struct stopwatch {
    double seconds = 0.0;
    template <typename Call>
    auto operator()(Call&& call) {
        const auto start = std::chrono::steady_clock::now();
        struct lap {
            std::chrono::steady_clock::time_point start;
            double& seconds;
            ~lap() { seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
        } timed{start, seconds};
        return call();
    }
};

// Stages bytes [at, at + n) in the 1 MiB buffer, untimed.
const char* staged(std::vector<char>& buffer, const std::string& bytes, std::size_t at, std::size_t n) {
    std::memcpy(buffer.data(), bytes.data() + at, n);
    return buffer.data();
}

double fwrite_seconds(const std::string& name, const std::string& bytes, const std::string& previous) {
    start_after(name, previous);
    std::vector<char> buffer(1 << 20);
    stopwatch time;
    FILE* f = time([&] { return std::fopen(name.c_str(), "wb"); });
    if (f == nullptr) return -1.0;
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
        const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - at);
        const char* data = staged(buffer, bytes, at, n);
        time([&] { return std::fwrite(data, 1, n, f); });
    }
    time([&] { return std::fclose(f); });
    return time.seconds;
}

double fallocate_write_seconds(const std::string& name, const std::string& bytes, const std::string& previous) {
    start_after(name, previous);
    std::vector<char> buffer(1 << 20);
    stopwatch time;
    const int fd = time([&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
    if (fd < 0) return -1.0;
    constexpr off_t least_step = off_t{8} << 20, most_step = off_t{128} << 20;
    off_t reserved_to = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
        const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - at);
        const auto offset = static_cast<off_t>(at);
        const char* data = staged(buffer, bytes, at, n);
        const bool written = time([&] {
            if (offset + static_cast<off_t>(n) > reserved_to) {
                const off_t step = std::max(std::clamp(offset, least_step, most_step), static_cast<off_t>(n));
                if (fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, step) == 0) reserved_to = offset + step;
            }  // a file system without it: the write alone
            return write(fd, data, n) == static_cast<ssize_t>(n);
        });
        if (!written) {
            close(fd);
            return -1.0;
        }
    }
    time([&] {
        if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        }  // blocks left past the end cost nothing here: the file is removed
        return close(fd);
    });
    return time.seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An 8-bit grey PNG of a 1024 x 1024 random field, written with libspng.
void write_grey_png(const std::string& name, std::uint32_t size) {
    std::mt19937 random(1);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size);
    for (unsigned char& p : pixels) p = static_cast<unsigned char>(random() % 256);
    FILE* f = std::fopen(name.c_str(), "wb");
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr ihdr{};
    ihdr.width = ihdr.height = size;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    const bool written =
        f != nullptr && context != nullptr && spng_set_png_file(context, f) == 0 &&
        spng_set_ihdr(context, &ihdr) == 0 &&
        spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(context);
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "zeb_bench: cannot write %s\n", name.c_str());
        std::exit(1);
    }
}

// The run's CPUs: all of them, or the first two.
void use_cpus(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const long cpus = count > 0 ? count : sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cpus; ++c) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct kind_case {
    const char* name;
    const char* extension;
    const char* option;  // nullptr for none
};

constexpr kind_case kind_cases[] = {
    {"raw", ".raw", nullptr}, {"POV-Ray", ".inc", nullptr}, {"binary STL", ".stl", nullptr},  {"OBJ", ".obj", nullptr},
    {"PLY", ".ply", nullptr}, {"mesh2", ".inc", "--mesh2"}, {"glTF binary", ".glb", nullptr},
};

// Whole zeb runs (process start, reading the PNG, meshing, writing) against
// the limit for the same bytes, for every kind at the default thread count
// and at one thread; `cpus` 2 runs zeb and the limit on the first two CPUs
// only. Each of `mesh_rounds` rounds runs zeb, then both plain writers on
// the bytes it wrote, twice, each writer starting as the limit's comment
// says (above); the round's limit is the fastest of those four writes. The
// figure is the median of the rounds' ratios of zeb to their limits: the
// machine's write speed moves from minute to minute (a run's time can
// double from one second to the next), and a ratio taken within a round
// sees zeb and the limit at the same speed, where medians taken apart may
// take them from different minutes. The ratio of the two medians is
// printed beside it. Returns false when a thread count changed the bytes.
//
// Why twice: on this virtual machine a writer of 1 MiB writes into
// reserved blocks now and then takes 2 to 3.4 s for what takes 0.08 to
// 0.11 s, in every other round of a series (586 MB raw files), all of it
// in the kernel zeroing the large page-cache folios it allocates: memory
// the host has to fill again. Its writes of 64 KiB never did, nor zeb's,
// nor the 1 MiB fwrites. The fastest of two tries of each is the limit as
// the machine can reach it in that minute.
constexpr int limit_attempts = 2;
constexpr int mesh_rounds = 11;

bool mesh_ratios(const std::string& dir, const char* zeb_path, const std::string& field, int cells, int cpus) {
    use_cpus(cpus);
    bool ok = true;
    const double goal_default = cpus == 2 ? 2.0 : 1.3, goal_one = 2.5;
    const std::string fwritten = dir + "/zeb_bench_fwrite", reserved_copy = dir + "/zeb_bench_reserved";
    std::string bytes;
    for (const kind_case& kind : kind_cases) {
        const std::string out = dir + "/zeb_bench_mesh" + kind.extension;
        std::optional<std::size_t> reference;  // the hash of the first run's bytes
        for (const char* threads : {"default", "1"}) {
            std::vector<std::string> args = {
                zeb_path, "--quiet", field, out, "1", "1.5", "4", std::to_string(cells), std::to_string(cells)};
            if (kind.option != nullptr) args.insert(args.begin() + 2, kind.option);
            if (std::string(threads) == "1") args.insert(args.begin() + 2, {"--threads", "1"});
            // An untimed run first, so that the first timed one, too, takes
            // the pages of a file of the same bytes.
            std::string previous = reserved_copy;
            start_after(out, previous);
            run_seconds(args, dir);
            std::rename(out.c_str(), previous.c_str());
            std::vector<double> zeb_runs, limits;
            for (int round = 0; round < mesh_rounds; ++round) {
                start_after(out, previous);
                zeb_runs.push_back(run_seconds(args, dir));
                read_into(bytes, out);
                const std::size_t hash = std::hash<std::string>{}(bytes);
                if (!reference) reference = hash;
                if (hash != *reference) ok = false;
                previous = out;
                double limit = 1e300;
                for (int attempt = 0; attempt < limit_attempts; ++attempt) {
                    limit = std::min(limit, fwrite_seconds(fwritten, bytes, previous));
                    limit = std::min(limit, fallocate_write_seconds(reserved_copy, bytes, fwritten));
                    previous = reserved_copy;
                }
                limits.push_back(limit);
            }
            std::remove(previous.c_str());
            std::vector<double> ratios;
            for (int round = 0; round < mesh_rounds; ++round) ratios.push_back(zeb_runs[round] / limits[round]);
            const double ratio = median(ratios);
            const bool one = std::string(threads) == "1";
            const double goal = one ? goal_one : goal_default;
            std::printf(
                "%s, %d x %d cells (%.0f MB), %s%s: %.2f s, %.2fx the limit's %.3f s (goal %.1fx at most; the medians' "
                "ratio %.2fx)%s%s\n",
                kind.name, cells, cells, bytes.size() / 1e6, one ? "1 thread" : "default threads",
                cpus == 2 ? ", two cores" : "", median(zeb_runs), ratio, median(limits), goal,
                median(zeb_runs) / median(limits), ratio <= goal || cells < 2048 ? "" : "  ABOVE THE GOAL",
                ok ? "" : "  OUTPUT DIFFERS BETWEEN THREAD COUNTS");
            std::fflush(stdout);
        }
    }
    use_cpus(0);
    return ok;
}

bool mesh_benchmark(const std::string& dir, const char* zeb_path) {
    const std::string field = dir + "/zeb_bench_field.png";
    write_grey_png(field, 1024);
    std::printf(
        "mesh output, a 1024 x 1024 8-bit PNG, %ld cores; the limit: the same bytes from memory to a new file; "
        "medians of %d rounds' ratios\n",
        sysconf(_SC_NPROCESSORS_ONLN), mesh_rounds);
    bool ok = mesh_ratios(dir, zeb_path, field, 2048, 0);
    ok &= mesh_ratios(dir, zeb_path, field, 2048, 2);
    ok &= mesh_ratios(dir, zeb_path, field, 1024, 0);

    // The plain writer: one fprintf per triangle line, in this process, of
    // the same field through the same geometry: the same bytes zeb writes.
    zeb::heightfield samples;
    std::uint32_t xsize = 0, ysize = 0;
    quiet([&] { zeb::load_by_extension(samples, xsize, ysize, field.c_str()); });
    cylinder_mesh mesh;
    mesh.field = samples.data();
    mesh.xsize = xsize;
    mesh.ysize = ysize;
    mesh.rad1 = 1.0;
    mesh.rad2 = 1.5;
    mesh.height = 4.0;
    mesh.n_circum = mesh.n_high = 2048;
    // Both write a new file after a sync.
    const std::string theirs = dir + "/zeb_bench_mesh_printf", ours = dir + "/zeb_bench_mesh_zeb.raw";
    std::remove(theirs.c_str());
    sync();
    const double printf_time = seconds_of([&] { write_with_fprintf(mesh, 1, theirs); }, 1);
    std::vector<double> zeb_runs;
    for (int round = 0; round < 3; ++round) {
        std::remove(ours.c_str());
        sync();
        zeb_runs.push_back(run_seconds({zeb_path, "--quiet", field, ours, "1", "1.5", "4", "2048", "2048"}, dir));
    }
    const bool same = slurp(theirs) == slurp(ours);
    std::printf(
        "whole run, raw, default threads, 2048 x 2048 cells: %.1fx faster than one fprintf per line (goal 25x)%s\n",
        printf_time / median(zeb_runs), same ? ", the same bytes" : "  BYTES DIFFER");
    std::remove(theirs.c_str());
    std::remove(ours.c_str());
    std::remove(field.c_str());
    return ok && same;
}

// A P2 reader that converts each token with strtod, as a plain reader would.
std::vector<float> read_p2_with_strtod(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    char token[512];
    int w = 0, h = 0;
    double maxval = 0;
    if (std::fscanf(f, "%511s %d %d %lf", token, &w, &h, &maxval) != 4) std::abort();
    std::fgetc(f);
    std::vector<float> field;
    field.reserve(static_cast<std::size_t>(w) * h);
    while (field.size() < static_cast<std::size_t>(w) * h && std::fscanf(f, "%511s", token) == 1)
        field.push_back(static_cast<float>(static_cast<float>(std::strtod(token, nullptr)) / maxval));
    std::fclose(f);
    return field;
}

bool p2_benchmark(const std::string& dir) {
    const std::string name = dir + "/zeb_bench.pgm";
    {
        std::mt19937 random(2);
        std::uniform_int_distribution<int> level(0, 65535);
        std::string text = "P2\n4096 4096\n65535\n";
        for (int y = 0; y < 4096; ++y) {
            for (int x = 0; x < 4096; ++x) text += std::to_string(level(random)) + ' ';
            text += '\n';
        }
        write_bytes(name, text);
    }
    std::vector<float> theirs, ours;
    std::uint32_t xsize = 0, ysize = 0;
    const double strtod_time = seconds_of([&] { theirs = read_p2_with_strtod(name); });
    const double zeb_time = seconds_of([&] { quiet([&] { zeb::read_by_content(ours, xsize, ysize, name.c_str()); }); });
    const bool same = ours.size() == theirs.size() && std::memcmp(ours.data(), theirs.data(), ours.size() * 4) == 0;
    std::printf("P2 reading, 4096 x 4096 samples: %.1fx faster than strtod per token (goal 4x)%s\n",
                strtod_time / zeb_time, same ? ", same values bit for bit" : "  VALUES DIFFER");
    std::remove(name.c_str());
    return same;
}

// Peak resident memory of one zeb run writing the mesh of a 1024 x 1024
// field at 4096 x 4096 cells to a name of the given kind that leads to
// /dev/null, so that no disk is filled.
bool memory_benchmark(const std::string& dir, const char* zeb_path, const char* extension, bool attributes = false) {
    const std::string name = dir + "/zeb_bench_1024.pgm";
    const std::string sink = dir + "/zeb_bench_sink" + extension;
    std::string pgm = "P5\n1024 1024\n255\n";
    for (int i = 0; i < 1024 * 1024; ++i) pgm.push_back(static_cast<char>(64 + i * 7 % 128));
    write_bytes(name, pgm);
    std::remove(sink.c_str());
    if (symlink("/dev/null", sink.c_str()) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"zeb", "--threads", "8", name, sink, "1", "2", "1", "4096", "4096"};
    if (attributes) args.insert(args.begin() + 1, {"--uv", "--normals"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, zeb_path, &actions, nullptr, argv.data(), environ) != 0) return false;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double peak_mib = usage.ru_maxrss / 1024.0;
    const double field_mib = 1024.0 * 1024 * 4 / (1024 * 1024);
    std::remove(name.c_str());
    std::remove(sink.c_str());
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf(
        "peak memory, %s%s, 8 threads, 1024 x 1024 field to 4096 x 4096 cells: %.1f MiB, the field's %.0f MiB + %.1f "
        "MiB (goal below + 24 MiB)%s\n",
        extension, attributes ? " --uv --normals" : "", peak_mib, field_mib, peak_mib - field_mib,
        ok ? "" : "  ZEB FAILED");
    return ok;
}

// What --preview adds to a whole run: the STL of a 1024 x 1024 field at
// 4096 x 4096 cells written without an 800 x 800 preview and with one, in
// five rounds of a run of each after a sync. Each round's extra time is
// set against its run without the preview, which writes the same mesh;
// the figure is the median of the five.
bool preview_benchmark(const std::string& dir, const char* zeb_path) {
    const std::string field = dir + "/zeb_bench_preview.pgm", out = dir + "/zeb_bench_preview.stl";
    const std::string picture = dir + "/zeb_bench_preview.png";
    std::string pgm = "P5\n1024 1024\n255\n";
    std::mt19937 random(3);
    for (int i = 0; i < 1024 * 1024; ++i) pgm.push_back(static_cast<char>(random() % 256));
    write_bytes(field, pgm);
    std::vector<std::string> args = {zeb_path, "--quiet", "--threads", "8",    field, out,
                                     "1",      "1.5",     "4",         "4096", "4096"};
    std::vector<std::string> with_preview = args;
    with_preview.insert(with_preview.begin() + 1, {"--preview", picture});
    std::vector<double> plain, previewed;
    for (int round = 0; round < 5; ++round) {
        std::remove(out.c_str());
        sync();
        plain.push_back(run_seconds(args, dir));
        std::remove(out.c_str());
        sync();
        previewed.push_back(run_seconds(with_preview, dir));
    }
    const bool ok =
        *std::min_element(plain.begin(), plain.end()) > 0 && *std::min_element(previewed.begin(), previewed.end()) > 0;
    // Each round's runs are a pair in the same minute: the machine's write
    // speed moves from minute to minute, and a median of the plain runs
    // taken in a slow minute set against one of the previewed runs in a
    // fast one had made the preview's cost come out below zero.
    std::vector<double> extra_ratios;
    for (std::size_t round = 0; round < plain.size(); ++round)
        extra_ratios.push_back((previewed[round] - plain[round]) / plain[round]);
    std::printf(
        "preview, 800 x 800 of 4096 x 4096 cells: adds %.2fx the time of writing the STL (median of 5 pairs; runs %.2f "
        "s with it, "
        "%.2f s without; goal below 1x)%s\n",
        median(extra_ratios), median(previewed), median(plain), ok ? "" : "  ZEB FAILED");
    for (const std::string& name : {field, out, picture}) std::remove(name.c_str());
    return ok;
}

// POV-Ray parsing the same 512 x 512-cell mesh as a triangle list and as a
// mesh2 object, each rendered at 16 x 16 pixels so that parsing dominates.
bool povray_benchmark(const std::string& dir) {
    const cylinder_mesh mesh = make_mesh(512, 512);
    quiet([&] {
        write_cylinder(mesh, KIND_POV, (dir + "/zeb_bench_triangles.inc").c_str(), {8, false});
        write_cylinder(mesh, KIND_MESH2, (dir + "/zeb_bench_mesh2.inc").c_str(), {8, false});
    });
    write_bytes(dir + "/zeb_bench_triangles.pov",
                "#version 3.7;\ncamera { location <0, 0, -9> look_at 0 }\n"
                "mesh { #include \"zeb_bench_triangles.inc\" pigment { rgb 1 } }\n");
    write_bytes(dir + "/zeb_bench_mesh2.pov",
                "#version 3.7;\ncamera { location <0, 0, -9> look_at 0 }\n"
                "#include \"zeb_bench_mesh2.inc\"\nobject { Zeb_Mesh pigment { rgb 1 } }\n");
    const auto povray = [&](const char* scene) {
        return run_seconds({"povray", std::string("+I") + scene, "+W16", "+H16", "-D", "-V", "-GA", "+O-"}, dir);
    };
    const double triangles = povray("zeb_bench_triangles.pov");
    const double mesh2 = povray("zeb_bench_mesh2.pov");
    for (const char* name : {"triangles.inc", "mesh2.inc", "triangles.pov", "mesh2.pov"})
        std::remove((dir + "/zeb_bench_" + name).c_str());
    if (triangles < 0 || mesh2 < 0) {
        std::printf("POV-Ray parsing, 512 x 512 cells: POV-Ray could not be run\n");
        return false;
    }
    std::printf(
        "POV-Ray parsing, 512 x 512 cells: the mesh2 object in %.2f s, %.1fx faster than the triangle list's %.2f s "
        "(goal 3x)\n",
        mesh2, triangles / mesh2, triangles);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    bool ok = true;
    try {
        // First, while this process is still small: a child's peak counts
        // the pages of the process it was spawned from.
        for (const char* extension : {".raw", ".inc", ".stl", ".obj", ".ply", ".glb"})
            ok &= memory_benchmark(dir, ZEB_BIN, extension);
        for (const char* extension : {".obj", ".ply"}) ok &= memory_benchmark(dir, ZEB_BIN, extension, true);
        ok &= mesh_benchmark(dir, ZEB_BIN);
        ok &= p2_benchmark(dir);
        ok &= preview_benchmark(dir, ZEB_BIN);
        ok &= povray_benchmark(dir);
    } catch (const fatal_error& error) {
        return error.status;
    }
    return ok ? 0 : 1;
}
