// Interrupted and limited runs leave the earlier file and nothing else;
// replacing a file keeps what a shell redirection would keep.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "fieldio/output_file.h"
#include "support.h"

namespace {

const char* const small_pgm = "P2\n3 2\n255\n0 128 255 255 128 0\n";

class InterruptTest : public scratch_test {
protected:
    void SetUp() override {
        scratch_test::SetUp();
        write_file(path("topo.pgm"), small_pgm);
        write_file(path("m.raw"), "earlier");
    }
    run_result in_dir(const std::string& command) { return run_command("cd " + quote(dir_) + " && " + command); }
    void expect_earlier_file_alone(const std::string& context) {
        EXPECT_EQ(read_file(path("m.raw")), "earlier") << context;
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"m.raw", "topo.pgm"})) << context;
    }
};

}  // namespace

// A run far too long to finish is stopped part-way by each signal: it ends
// with the signal's status, and the unnamed temporary it wrote into is gone
// with it, even after kill -9.
TEST_F(InterruptTest, SignalsDuringABigWriteLeaveNothing) {
    for (const char* signal_name : {"INT", "TERM", "HUP", "KILL"}) {
        const run_result r = in_dir("timeout --preserve-status -s " + std::string(signal_name) + " 0.3 " +
                                    quote(zeb_command()) + " --threads 2 topo.pgm m.raw 1 2 1 40000 40000");
        const int number = std::string(signal_name) == "INT"    ? SIGINT
                           : std::string(signal_name) == "TERM" ? SIGTERM
                           : std::string(signal_name) == "HUP"  ? SIGHUP
                                                                : SIGKILL;
        EXPECT_EQ(r.status, 128 + number) << signal_name << r.err;
        expect_earlier_file_alone(signal_name);
    }
}

// Where unnamed temporaries are missing, the named one is removed by the
// signal before it ends the process; a signal ignored from the start stays
// ignored and the file is completed.
TEST_F(InterruptTest, TheNamedTemporaryGoesWithTheSignal) {
    // Every signal whose default ends the process, SIGXCPU (ulimit -t) and
    // the user's and timers' among them.
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGABRT, SIGRTMIN + 1}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            output_file out = open_output_named(path("m.raw").c_str(), "wb");
            if (!out || out.temporary.empty() || !file_exists(out.temporary)) _exit(3);
            std::fputs("partial", out.get());
            std::fflush(out.get());
            raise(number);
            _exit(4);  // not reached: the signal ends the process
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number << " status " << status;
        expect_earlier_file_alone(std::to_string(number));
    }
    // Two names waiting at once (an OBJ and its material file) both go.
    const pid_t both = fork();
    ASSERT_GE(both, 0);
    if (both == 0) {
        output_file first = open_output_named(path("m.raw").c_str(), "wb");
        output_file second = open_output_named(path("m.mtl").c_str(), "wb");
        if (!first || !second || second.temporary.empty()) _exit(3);
        raise(SIGUSR1);
        _exit(4);
    }
    int both_status = 0;
    waitpid(both, &both_status, 0);
    EXPECT_TRUE(WIFSIGNALED(both_status) && WTERMSIG(both_status) == SIGUSR1) << both_status;
    expect_earlier_file_alone("two temporaries");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        output_file out = open_output_named(path("m.raw").c_str(), "wb");
        std::fputs("complete", out.get());
        raise(SIGHUP);
        try {
            finish_output(out);
        } catch (...) {
            _exit(5);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path("m.raw")), "complete");
}

// A file-size limit fails the write with EFBIG, reported as any failed
// write, instead of killing the run and leaving a part behind.
TEST_F(InterruptTest, AFileSizeLimitIsAnOrdinaryFailedWrite) {
    for (const std::string& command : {quote(zeb_command()) + " topo.pgm m.raw 1 2 1 300 300",
                                       quote(zeb_command()) + " --threads 4 topo.pgm m.raw 1 2 1 300 300",
                                       quote(zeb_command()) + " topo.pgm m.raw --format stl 1 2 1 300 300"}) {
        const run_result r = in_dir("ulimit -f 64 && " + command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("Could not write output file : File too large\n"), std::string::npos) << command << r.err;
        expect_earlier_file_alone(command);
    }
}

// Hard links, other owners and other groups: written in place, as a shell
// redirection writes them, so that the other names and the owner stay. A
// file the user owns alone is replaced whole, its mode bits kept.
TEST_F(InterruptTest, ReplacementKeepsLinksOwnersGroupsAndModes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
    const std::string zeb = quote(zeb_command()) + " topo.pgm ";
    ASSERT_EQ(in_dir(zeb + "expected.raw 1 2 1 3 2").status, 0);
    const std::string expected = read_file(path("expected.raw"));

    std::filesystem::create_hard_link(path("m.raw"), path("other-name.raw"));
    EXPECT_EQ(in_dir(zeb + "m.raw 1 2 1 3 2").status, 0);
    EXPECT_EQ(read_file(path("other-name.raw")), expected) << "both names are one file still";

    struct {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } files[] = {
        {"nobody.raw", 65534, 0, 0644},  // another owner: in place
        {"group.raw", 0, 65534, 02664},  // another group: replaced, group and setgid kept
        {"setgid.raw", 0, 0, 02750},     // the setgid bit, not only the low nine
    };
    for (const auto& f : files) {
        write_file(path(f.name), "earlier");
        ASSERT_EQ(chown(path(f.name).c_str(), f.owner, f.group), 0);
        ASSERT_EQ(chmod(path(f.name).c_str(), f.mode), 0);
        const run_result r = in_dir(zeb + f.name + " 1 2 1 3 2");
        EXPECT_EQ(r.status, 0) << f.name << r.err;
        struct stat st {};
        ASSERT_EQ(stat(path(f.name).c_str(), &st), 0);
        EXPECT_EQ(read_file(path(f.name)), expected) << f.name;
        EXPECT_EQ(st.st_uid, f.owner) << f.name;
        EXPECT_EQ(st.st_gid, f.group) << f.name;
        EXPECT_EQ(st.st_mode & 07777, f.mode) << f.name;
    }
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"expected.raw", "group.raw", "m.raw", "nobody.raw",
                                                        "other-name.raw", "setgid.raw", "topo.pgm"}));
}

// As a user without privileges, where the checks can fail: a writable file
// in a read-only folder or another's file in a sticky folder is written in
// place; a file that can be neither replaced nor written is refused before
// the input is read.
TEST_F(InterruptTest, UnprivilegedUsersGetInPlaceWritesOrARefusal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run zeb as nobody";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    for (const char* folder : {"readonly", "sticky"}) std::filesystem::create_directory(path(folder));
    ASSERT_EQ(chown(path("readonly").c_str(), 65534, 65534), 0);
    write_file(path("readonly/mine.raw"), "earlier");
    ASSERT_EQ(chown(path("readonly/mine.raw").c_str(), 65534, 65534), 0);
    write_file(path("readonly/locked.raw"), "earlier");
    ASSERT_EQ(chmod(path("readonly").c_str(), 0555), 0);
    ASSERT_EQ(chmod(path("sticky").c_str(), 01777), 0);
    write_file(path("sticky/shared.raw"), "earlier");
    ASSERT_EQ(chmod(path("sticky/shared.raw").c_str(), 0666), 0);

    const std::string as_nobody =
        "setpriv --reuid 65534 --regid 65534 --clear-groups " + quote(zeb_command()) + " topo.pgm ";
    ASSERT_EQ(in_dir(quote(zeb_command()) + " topo.pgm expected.raw 1 2 1 3 2").status, 0);
    for (const char* name : {"readonly/mine.raw", "sticky/shared.raw"}) {
        const run_result r = in_dir(as_nobody + name + " 1 2 1 3 2");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(read_file(path(name)), read_file(path("expected.raw"))) << name;
    }
    struct stat st {};
    stat(path("sticky/shared.raw").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u) << "the owner stays";
    // A new file and one of its own, replaced through an unnamed temporary,
    // which a user without privileges links by its /proc name.
    std::filesystem::create_directory(path("own"));
    ASSERT_EQ(chown(path("own").c_str(), 65534, 65534), 0);
    for (int run = 0; run < 2; ++run) {
        const run_result r = in_dir(as_nobody + "own/new.raw 1 2 1 3 2");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path("own/new.raw")), read_file(path("expected.raw")));
        stat(path("own/new.raw").c_str(), &st);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(names_in(path("own")), std::vector<std::string>{"new.raw"});
    }

    const run_result r = in_dir(as_nobody + "readonly/locked.raw 1 2 1 3 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "refused before the echo line";
    EXPECT_EQ(r.err, "Could not open output file : Permission denied\n");
    EXPECT_EQ(read_file(path("readonly/locked.raw")), "earlier");
    EXPECT_EQ(names_in(path("readonly")), (std::vector<std::string>{"locked.raw", "mine.raw"}));
    EXPECT_EQ(names_in(path("sticky")), std::vector<std::string>{"shared.raw"});
}
