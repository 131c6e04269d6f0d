// The multi-threaded writer: every kind, byte for byte the same file for
// every thread count, over sizes that split into pieces unevenly (inside a
// column, across columns, one column, one ring), and failed writes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <stdexcept>
#include <string>

#include "mesh/kinds.h"
#include "mesh/mesh.h"
#include "mesh/solid.h"
#include "support.h"

namespace {

class ThreadsTest : public scratch_test {};

}  // namespace

TEST_F(ThreadsTest, OutputIsTheSameForEveryThreadCount) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    std::vector<float> field(29 * 17);
    for (float& s : field) s = sample(random);
    struct {
        int n_circum, n_high;
    } sizes[] = {{97, 211}, {1, 10001}, {3, 9001}, {10007, 1}, {5, 3}};
    for (const auto& size : sizes)
        for (const kind_record& record : kind_records()) {
            const mesh_kind kind = record.kind;
            if (is_solid(kind) && size.n_circum < 3) continue;
            for (double bore : {0.0, 0.25}) {
                if (bore > 0 && !is_solid(kind)) continue;
                cylinder_mesh mesh{field.data(), 29, 17, 1, 2, 3, size.n_circum, size.n_high, bore};
                mesh.smooth = size.n_high == 3;
                // Texture coordinates and normals with the bore (and with
                // smooth sampling in mesh2), so that both forms are split.
                mesh.uv = mesh.normals = bore > 0 || (kind == KIND_MESH2 && mesh.smooth);
                std::string first;
                for (unsigned threads : {1u, 2u, 3u, 8u}) {
                    std::string name = path("m");
                    name += std::to_string(threads);
                    const call_result r = capture([&] {
                        return write_cylinder(mesh, kind, name.c_str(), {threads, false});
                    });
                    ASSERT_EQ(r.status, 0) << r.err;
                    // A glTF JSON file names its buffer by the run's name:
                    // its buffer is what must not change.
                    const std::string bytes = read_file(kind == KIND_GLTF ? gltf_buffer_file(name.c_str()) : name);
                    if (threads == 1) {
                        // Pieces that overlapped or left gaps would change
                        // the count of triangles, whatever the thread count.
                        first = bytes;
                        const auto cells =
                            static_cast<std::size_t>(size.n_circum) * static_cast<std::size_t>(size.n_high);
                        if (kind == KIND_RAW) {
                            EXPECT_EQ(static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n')),
                                      1 + 2 * cells)
                                << size.n_circum;
                        }
                        if (kind == KIND_STL) {
                            EXPECT_EQ(first.size(), 84 + 50 * count_solid(mesh).triangles) << size.n_circum;
                        }
                        EXPECT_GT(first.size(), 50u);
                    } else {
                        EXPECT_TRUE(bytes == first) << size.n_circum << "x" << size.n_high << " kind " << kind
                                                    << " bore " << bore << " threads " << threads;
                    }
                }
            }
        }
}

TEST_F(ThreadsTest, AFailedWriteIsReportedOnceWithEveryThreadCount) {
    std::vector<float> field(4, 0.5f);
    const cylinder_mesh mesh{field.data(), 2, 2, 1, 2, 1, 300, 300, 0};
    for (mesh_kind kind : {KIND_RAW, KIND_STL, KIND_MESH2, KIND_GLB})
        for (unsigned threads : {1u, 2u, 8u}) {
            const call_result r = capture([&] { return write_cylinder(mesh, kind, "/dev/full", {threads, false}); });
            EXPECT_EQ(r.status, 1) << kind << " " << threads;
            EXPECT_EQ(r.err, "Could not write output file : No space left on device\n") << kind << " " << threads;
        }
}

// The passing of the turn to write between threads, with pieces of uneven
// cost (some take a while to format, most are quick to format but large
// to write) so that threads wait for their turns, are woken and call each
// other in every order: every piece comes out once, in order, and the run
// ends. Threads watch for their turns where the CPUs outnumber the threads
// and sleep where they do not, so the counts run past the CPUs of most
// machines. A run that hangs fails the test instead of stalling it.
TEST_F(ThreadsTest, PiecesOfUnevenCostComeOutInOrderAndTheRunEnds) {
    constexpr std::uint64_t items = 2000;
    const auto format = [](std::uint64_t first, std::uint64_t last, output_buffer& out) {
        for (std::uint64_t i = first; i < last; ++i) {
            const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 7 == 0 ? 300 : 0);
            while (std::chrono::steady_clock::now() < spin_until) {
            }
            const std::string line = std::to_string(i) + std::string(i % 5 == 0 ? 40000 : 10, '.') + '\n';
            out.put(line);
        }
    };
    std::string expected;
    for (std::uint64_t i = 0; i < items; ++i)
        expected += std::to_string(i) + std::string(i % 5 == 0 ? 40000 : 10, '.') + '\n';
    for (int round = 0; round < 3; ++round)
        for (unsigned threads : {1u, 2u, 4u, 8u, 14u, 16u}) {
            const std::string name = path("pieces");
            auto run = std::async(std::launch::async, [&] {
                write_mesh_file(name.c_str(), "wb", {{items, 1, format, 40100}}, {threads, false});
            });
            if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                std::fprintf(stderr, "the writer hung with %u threads\n", threads);
                std::abort();
            }
            run.get();
            EXPECT_TRUE(read_file(name) == expected) << threads << " threads";
        }
}

// A piece whose formatting fails ends the run with that failure, for every
// thread count: the threads waiting for their turns behind it leave, and
// none hangs for a turn that cannot come.
TEST_F(ThreadsTest, AFormatterThatFailsEndsTheRunWithItsFailure) {
    constexpr std::uint64_t items = 400, failing = 250;
    const auto format = [](std::uint64_t first, std::uint64_t last, output_buffer& out) {
        for (std::uint64_t i = first; i < last; ++i) {
            if (i == failing) throw std::runtime_error("item " + std::to_string(i));
            out.put(std::string(20000, 'x'));
        }
    };
    for (unsigned threads : {1u, 2u, 4u, 8u, 16u}) {
        const std::string name = path("failing");
        auto run = std::async(std::launch::async, [&]() -> std::string {
            try {
                write_mesh_file(name.c_str(), "wb", {{items, 1, format, 20000}}, {threads, false});
            } catch (const std::runtime_error& failure) {
                return failure.what();
            }
            return "no failure";
        });
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the writer hung with %u threads\n", threads);
            std::abort();
        }
        EXPECT_EQ(run.get(), "item 250") << threads << " threads";
    }
}
