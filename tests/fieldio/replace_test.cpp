// Outputs replace earlier files only when complete: a failed write leaves
// the earlier file byte for byte and no temporary file behind; permissions
// and symbolic links are kept; devices are written directly; an output that
// is the input is refused.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <random>

#include "fieldio/fieldio.h"
#include "fieldio/output_file.h"
#include "support.h"

namespace {

class ReplaceTest : public scratch_test {
protected:
    // A 64 KiB filesystem that fills up, mounted when the tests run as root.
    std::string small_disk() {
        if (geteuid() != 0) return "";
        const std::string where = path("disk");
        std::filesystem::create_directory(where);
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
        mounted_ = where;
        return where;
    }
    // A small ext4 filesystem in a file, where the mesh writer reserves each
    // piece's blocks before writing it; mounted when the tests run as root.
    std::string small_ext4_disk(const char* size) {
        if (geteuid() != 0) return "";
        const std::string where = path("ext4"), image = path("ext4.img");
        std::filesystem::create_directory(where);
        const run_result made =
            run_command("truncate -s " + std::string(size) + " " + quote(image) + " && mkfs.ext4 -q -F " +
                        quote(image) + " && mount -o loop " + quote(image) + " " + quote(where));
        if (made.status != 0) return "";
        mounted_ = where;
        return where;
    }
    void TearDown() override {
        if (!mounted_.empty()) umount(mounted_.c_str());
        scratch_test::TearDown();
    }
    std::string mounted_;
};

}  // namespace

TEST_F(ReplaceTest, AFullDiskLeavesTheEarlierFileAndNoDebris) {
    const std::string disk = small_disk();
    if (disk.empty()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string earlier = "the earlier file\n";
    // Random samples, which no format compresses below 64 KiB.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    // 90,000 samples: even at one byte each they exceed the disk's 65,536 bytes.
    heightfield big(300 * 300);
    for (float& s : big) s = sample(random);
    for (const char* name : {"out.pgm", "out.oct", "out.mat", "out.tga", "out.png", "out.gif"}) {
        const std::string target = disk + "/" + name;
        write_file(target, earlier);
        const call_result r = capture([&] { return save_by_extension(big, 300, 300, target.c_str()); });
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(read_file(target), earlier) << name;
        // A temporary file left beside the target would show up here as a second name. Removing
        // the target afterwards gives the next format an empty disk and keeps this list at one
        // name.
        EXPECT_EQ(names_in(disk), std::vector<std::string>{name}) << name;
        std::filesystem::remove(target);
    }
    // The mesh writer, through the command, with threads.
    write_file(disk + "/mesh.raw", earlier);
    write_file(path("f.pgm"), "P2 1 1 255 128\n");
    const run_result r = run_command(quote(zeb_command()) + " --threads 4 " + quote(path("f.pgm")) + " " +
                                     quote(disk + "/mesh.raw") + " 1 2 1 100 100");
    EXPECT_EQ(r.status, 1);
    // Comparing the whole of stderr also checks that the failure is reported once, however many of
    // the four threads run into it.
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
    EXPECT_EQ(read_file(disk + "/mesh.raw"), earlier);
    EXPECT_EQ(names_in(disk), std::vector<std::string>{"mesh.raw"});
}

TEST_F(ReplaceTest, MeshesOnExt4KeepNoBlocksPastTheEndAndFailWhenFull) {
    const std::string disk = small_ext4_disk("8M");
    if (disk.empty()) GTEST_SKIP() << "needs root and a loop device to mount a small ext4 disk";
    write_file(path("f.pgm"), "P2 3 2 255 0 40 80 120 160 200\n");
    // Several pieces of a few hundred kilobytes each, threaded and not.
    for (const char* threads : {"1", "4"}) {
        for (const char* name : {"m.raw", "m.stl"}) {
            const std::string args = std::string(" --threads ") + threads + " " + quote(path("f.pgm")) + " ";
            ASSERT_EQ(run_command(quote(zeb_command()) + args + quote(path(name)) + " 1 2 1 20 1000").status, 0);
            const std::string on_disk = disk + "/" + name;
            ASSERT_EQ(run_command(quote(zeb_command()) + args + quote(on_disk) + " 1 2 1 20 1000").status, 0);
            EXPECT_EQ(read_file(on_disk), read_file(path(name))) << name << " on " << threads;
            struct stat st {};
            ASSERT_EQ(stat(on_disk.c_str(), &st), 0);
            const auto allocated = static_cast<long long>(st.st_blocks) * 512;
            EXPECT_LT(allocated - st.st_size, 4096) << name << ": blocks reserved past the end of the file";
            std::filesystem::remove(on_disk);
        }
    }
    // A full disk: the earlier file stays, and the space is given back.
    write_file(disk + "/mesh.raw", "the earlier file\n");
    const std::uintmax_t free_before = std::filesystem::space(disk).available;
    for (const char* threads : {"1", "4"}) {
        const run_result r = run_command(quote(zeb_command()) + " --threads " + threads + " " + quote(path("f.pgm")) +
                                         " " + quote(disk + "/mesh.raw") + " 1 2 1 300 300");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
        EXPECT_EQ(read_file(disk + "/mesh.raw"), "the earlier file\n");
        EXPECT_EQ(names_in(disk), (std::vector<std::string>{"lost+found", "mesh.raw"}));
    }
    EXPECT_GE(std::filesystem::space(disk).available + (64u << 10), free_before)
        << "the failed runs' blocks are free again";
}

TEST_F(ReplaceTest, PermissionsLinksAndDevices) {
    const heightfield field = {0.0f, 1.0f};
    write_file(path("kept.pgm"), "old");
    // 0640 differs from the 0644 a new file gets under a umask of 022, so a replacement that took
    // default permissions would be noticed.
    chmod(path("kept.pgm").c_str(), 0640);
    ASSERT_EQ(capture([&] { return save_by_extension(field, 2, 1, path("kept.pgm").c_str()); }).status, 0);
    struct stat st {};
    stat(path("kept.pgm").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(path("kept.pgm")).substr(0, 2), "P2");

    // Fixes the result whatever umask the tests run under: 0666 without 022 is 0644. The umask
    // belongs to the whole process, so it is put back straight after the write.
    const mode_t mask = umask(022);
    ASSERT_EQ(capture([&] { return save_by_extension(field, 2, 1, path("new.pgm").c_str()); }).status, 0);
    umask(mask);
    stat(path("new.pgm").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file gets 0666 less the umask, as fopen gives";

    // A link keeps pointing at its target, which is replaced.
    std::filesystem::create_directory(path("real"));
    write_file(path("real/target.pgm"), "old");
    std::filesystem::create_symlink(path("real/target.pgm"), path("link.pgm"));
    ASSERT_EQ(capture([&] { return save_by_extension(field, 2, 1, path("link.pgm").c_str()); }).status, 0);
    // is_symlink looks at the link itself, so this fails if the output was renamed over the link
    // instead of its target.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.pgm")));
    EXPECT_EQ(read_file(path("real/target.pgm")).substr(0, 2), "P2");
    EXPECT_EQ(names_in(path("real")), std::vector<std::string>{"target.pgm"});

    // A file that may not be written stays refused, as before.
    if (geteuid() != 0) {
        // Renaming over a file needs write permission on the directory only, so a replacing writer
        // has to check the file's own permission to refuse here. Root is left out because
        // permission bits do not stop it.
        chmod(path("kept.pgm").c_str(), 0440);
        const call_result r = capture([&] { return save_by_extension(field, 2, 1, path("kept.pgm").c_str()); });
        EXPECT_EQ(r.err, "Could not open output file : Permission denied\n");
    }
    // Devices are written directly, never replaced.
    EXPECT_EQ(capture([&] { return write_pgm_ascii(field, 2, 1, "/dev/null"); }).status, 0);
    stat("/dev/null", &st);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Identity has to be found behind the names: the same name twice, a link as the output, and a link
// as the input. Running inside the scratch directory keeps the names relative, and the messages
// must repeat them as typed.
TEST_F(ReplaceTest, AnOutputThatIsTheInputIsRefused) {
    const std::string pgm = "P2 1 1 255 128\n";
    write_file(path("same.pgm"), pgm);
    std::filesystem::create_symlink(path("same.pgm"), path("alias.pgm"));
    run_result r = run_command("cd " + quote(dir_) + " && " + quote(zeb_command()) + " same.pgm same.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zeb: same.pgm is the input file; choose another output name\n");
    r = run_command("cd " + quote(dir_) + " && " + quote(zeb_command()) + " same.pgm ./alias.pgm 1 2 1 3 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: ./alias.pgm is the input file; choose another output name\n");
    r = run_command("cd " + quote(dir_) + " && " + quote(fieldconv_command()) + " alias.pgm same.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fieldconv: same.pgm is the input file; choose another output name\n");
    // One check serves all three runs, as none of them may have touched the input.
    EXPECT_EQ(read_file(path("same.pgm")), pgm);
}

// Two files on two file systems may share an inode number; only the same
// device and inode make an output the input.
TEST_F(ReplaceTest, TheSameInodeOnAnotherFileSystemIsAnotherFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount two tmpfs";
    const std::string first = path("first"), second = path("second");
    std::filesystem::create_directory(first);
    std::filesystem::create_directory(second);
    ASSERT_EQ(mount("tmpfs", first.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(mount("tmpfs", second.c_str(), "tmpfs", 0, "size=1m"), 0);
    write_file(first + "/in.pgm", "P2 2 1 255 0 255\n");
    write_file(second + "/out.raw", "earlier");
    struct stat a {
    }, b{};
    stat((first + "/in.pgm").c_str(), &a);
    stat((second + "/out.raw").c_str(), &b);
    if (a.st_ino == b.st_ino) {
        const run_result r = run_command(quote(zeb_command()) + " " + quote(first + "/in.pgm") + " " +
                                         quote(second + "/out.raw") + " 1 2 1 2 2");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(second + "/out.raw").substr(0, 4), "ZEB\n");
    }
    umount(first.c_str());
    umount(second.c_str());
    if (a.st_ino != b.st_ino) GTEST_SKIP() << "the two tmpfs gave different inode numbers";
}

// Every name the system takes can be written: the hidden temporary beside
// a name of up to NAME_MAX bytes (or in a path near PATH_MAX) is cut short
// to fit, by zeb and by the named temporary alike; a name the system
// cannot take is refused before any work.
TEST_F(ReplaceTest, LongNamesAreWrittenAndTooLongOnesRefusedFirst) {
    write_file(path("in.pgm"), "P2 2 2 255 0 255 255 0\n");
    for (const std::size_t length : {244u, 250u, 255u}) {
        const std::string name(length - 4, 'n');
        const run_result r =
            run_command("cd " + quote(dir_) + " && " + quote(zeb_command()) + " in.pgm " + name + ".raw");
        EXPECT_EQ(r.status, 0) << length << r.err;
        EXPECT_TRUE(file_exists(path(name + ".raw"))) << length;
        output_file named = open_output_named(path(name + ".raw").c_str(), "wb");
        ASSERT_TRUE(named) << length;
        EXPECT_LE(std::filesystem::path(named.temporary).filename().string().size(), std::size_t{NAME_MAX});
        std::fputs("again", named.get());
        finish_output(named);
        EXPECT_EQ(read_file(path(name + ".raw")), "again");
        std::filesystem::remove(path(name + ".raw"));
    }
    const run_result r =
        run_command("cd " + quote(dir_) + " && " + quote(zeb_command()) + " in.pgm " + std::string(256, 'n') + ".raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : File name too long\n");
    EXPECT_EQ(r.out.find("[2 x 2]"), std::string::npos) << "refused before reading";
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"in.pgm"});
}
