#include "fieldio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "fieldio/file_names.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// The folder part of a path, for the temporary file beside it.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.zeb-XXXXXX" beside the target, the name cut short where the
// temporary's would pass NAME_MAX (or the path PATH_MAX): every name that
// can be written can be replaced.
constexpr std::size_t temporary_extra = std::char_traits<char>::length("/..zeb-XXXXXX");
std::string hidden_name_pattern(const std::string& target) {
    const std::string folder = folder_of(target);
    std::string base = base_of(target);
    const std::size_t room_in_name = NAME_MAX - (temporary_extra - 1);
    const std::size_t room_in_path =
        PATH_MAX - 1 > folder.size() + temporary_extra ? PATH_MAX - 1 - folder.size() - temporary_extra : 0;
    base.resize(std::min({base.size(), room_in_name, room_in_path}));
    return folder + "/." + base + ".zeb-XXXXXX";
}

// Whether a temporary can be named beside the target at all.
bool temporary_fits(const std::string& target) { return folder_of(target).size() + temporary_extra < PATH_MAX; }

unsigned new_file_permissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

// Whether a file of this group may keep it when a new file replaces it.
bool may_keep_group(gid_t group) {
    if (geteuid() == 0 || group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

bool folder_takes_entries(const std::string& target) { return access(folder_of(target).c_str(), W_OK | X_OK) == 0; }

struct output_plan {
    output_method method = output_method::refused;
    int descriptor = -1;
    std::string target;
    bool existed = false;
    struct stat old {};
    int error = 0;
};

output_plan refuse(int error) {
    output_plan plan;
    plan.error = error;
    return plan;
}

output_plan plan_output(const char* name) {
    output_plan plan;
    if (const std::optional<int> descriptor = zeb::named_descriptor(name, true)) {
        // A descriptor that is not open for writing is as good as closed.
        const int flags = fcntl(*descriptor, F_GETFL);
        if (flags < 0) return refuse(errno);
        if ((flags & O_ACCMODE) == O_RDONLY) return refuse(EBADF);
        plan.method = output_method::descriptor;
        plan.descriptor = *descriptor;
        return plan;
    }
    plan.target = name;
    struct stat link {};
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = realpath(name, nullptr);
        if (resolved == nullptr) {
            plan.method = output_method::direct;  // a link to nothing yet: written through
            return plan;
        }
        plan.target = resolved;
        std::free(resolved);
    }
    if (stat(plan.target.c_str(), &plan.old) != 0) {
        if (errno != ENOENT) return refuse(errno);
        if (!folder_takes_entries(plan.target)) return refuse(errno);
        if (!temporary_fits(plan.target)) return refuse(ENAMETOOLONG);
        plan.method = output_method::replace;
        return plan;
    }
    if (!S_ISREG(plan.old.st_mode)) {
        plan.method = output_method::direct;
        return plan;
    }
    plan.existed = true;
    if (plan.old.st_nlink == 1 && plan.old.st_uid == geteuid() && may_keep_group(plan.old.st_gid) &&
        folder_takes_entries(plan.target) && temporary_fits(plan.target)) {
        plan.method = output_method::replace;
        return plan;
    }
    if (access(plan.target.c_str(), W_OK) != 0) return refuse(errno);
    plan.method = output_method::in_place;
    return plan;
}

// Named temporaries and hidden links waiting for their renames (an OBJ and
// its material file may wait at once): removed if a signal whose default
// ends the process ends the run. Only async-signal-safe calls in the
// handler; a signal ignored when the run began (nohup, a background job)
// stays ignored.
constexpr int fixed_cleanup_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int most_signals = 65;
constexpr std::size_t pending_slots = 4;
char pending_paths[pending_slots][4096];
volatile std::sig_atomic_t pending_used[pending_slots] = {};

extern "C" void remove_pending_and_end(int signal_number) {
    for (std::size_t i = 0; i < pending_slots; ++i)
        if (pending_used[i] != 0) {
            unlink(pending_paths[i]);
            pending_used[i] = 0;
        }
    // The handler was reset to the default on entry: the raised signal ends
    // the process, with its usual status, once this returns.
    raise(signal_number);
}

// Every signal whose default action ends the process: the fixed ones and
// the real-time ones.
std::vector<int> cleanup_signals() {
    std::vector<int> signals(std::begin(fixed_cleanup_signals), std::end(fixed_cleanup_signals));
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < most_signals; ++s) signals.push_back(s);
    return signals;
}

// The handlers in place while any name waits, and what they replaced.
struct cleanup_handlers {
    struct sigaction previous[most_signals] {};
    bool installed[most_signals]{};
    int waiting = 0;

    void install() {
        for (const int signal_number : cleanup_signals()) {
            if (sigaction(signal_number, nullptr, &previous[signal_number]) != 0 ||
                previous[signal_number].sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_pending_and_end;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            installed[signal_number] = sigaction(signal_number, &action, nullptr) == 0;
        }
    }
    void restore() {
        for (int signal_number = 0; signal_number < most_signals; ++signal_number)
            if (installed[signal_number]) sigaction(signal_number, &previous[signal_number], nullptr);
        std::fill(std::begin(installed), std::end(installed), false);
    }
};
cleanup_handlers handlers;

// Registers a name to remove should a signal end the run; the slot, or -1
// when the name does not fit or every slot is taken.
int take_pending(const std::string& path) {
    if (path.size() >= sizeof pending_paths[0]) return -1;
    for (std::size_t i = 0; i < pending_slots; ++i) {
        if (pending_used[i] != 0) continue;
        std::memcpy(pending_paths[i], path.c_str(), path.size() + 1);
        if (handlers.waiting++ == 0) handlers.install();
        pending_used[i] = 1;
        return static_cast<int>(i);
    }
    return -1;
}

void release_pending(int slot) {
    if (slot < 0) return;
    pending_used[slot] = 0;
    if (--handlers.waiting == 0) handlers.restore();
}

struct pending_name {
    int slot;
    explicit pending_name(const std::string& path) : slot(take_pending(path)) {}
    pending_name(const pending_name&) = delete;
    pending_name& operator=(const pending_name&) = delete;
    ~pending_name() { release_pending(slot); }
};

file_ptr stream_on(int descriptor, const char* mode) {
    if (descriptor < 0) return nullptr;
    file_ptr file(fdopen(descriptor, mode));
    if (!file) {
        // A descriptor open the wrong way for this use is as good as closed.
        const int err = errno == EINVAL ? EBADF : errno;
        close(descriptor);
        errno = err;
    }
    return file;
}

int open_unnamed_temporary(const std::string& target) {
#ifdef O_TMPFILE
    return open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    (void)target;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

output_file open_planned(const char* name, const char* mode, bool unnamed_allowed) {
    output_file out;
    const output_plan plan = plan_output(name);
    out.method = plan.method;
    switch (plan.method) {
        case output_method::refused:
            errno = plan.error;
            return out;
        case output_method::descriptor:
            out.file = stream_on(dup(plan.descriptor), mode);
            return out;
        case output_method::direct:
            out.file = open_file(name, mode);
            return out;
        case output_method::in_place:
            out.file = open_file(plan.target.c_str(), mode);
            return out;
        case output_method::replace:
            break;
    }
    out.target = plan.target;
    out.existed = plan.existed;
    out.permissions = plan.existed ? static_cast<unsigned>(plan.old.st_mode & 07777) : new_file_permissions();
    out.group = plan.old.st_gid;
    if (unnamed_allowed) {
        out.file = stream_on(open_unnamed_temporary(plan.target), mode);
        if (out.file) return out;
    }
    std::string temporary = hidden_name_pattern(plan.target);
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return out;
    out.pending_slot = take_pending(temporary);
    out.file = stream_on(descriptor, mode);
    if (!out.file) {
        const int err = errno;
        std::remove(temporary.c_str());
        release_pending(out.pending_slot);
        out.pending_slot = -1;
        errno = err;
        return out;
    }
    out.temporary = std::move(temporary);
    return out;
}

// Gives the unnamed temporary a hidden name beside the target; the name
// is put in `linked`.
bool link_unnamed(int descriptor, const std::string& target, std::string& linked) {
    std::random_device entropy;
    std::mt19937 generator(entropy());
    const std::string pattern = hidden_name_pattern(target);
    const std::string proc_path = "/proc/self/fd/" + std::to_string(descriptor);
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        linked = pattern;
        for (std::size_t i = linked.size() - 6; i < linked.size(); ++i)
            linked[i] = letters[generator() % (sizeof letters - 1)];
        // AT_EMPTY_PATH needs a capability most users lack; the /proc name
        // of the descriptor does the same for everyone.
        if (linkat(descriptor, "", AT_FDCWD, linked.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST && linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

[[noreturn]] void close_and_fail(FILE* f, const char* failure_text) {
    const int err = errno;
    std::fclose(f);
    errno = err;
    fail_with_errno(failure_text);
}

// The temporary's permissions and group become the replaced file's.
bool take_old_attributes(int descriptor, const output_file& out) {
    if (fchmod(descriptor, static_cast<mode_t>(out.permissions)) != 0) return false;
    if (!out.existed) return true;
    struct stat now {};
    if (fstat(descriptor, &now) != 0) return false;
    if (now.st_gid != out.group && fchown(descriptor, static_cast<uid_t>(-1), out.group) != 0) return false;
    // Changing the group clears the setgid bit; it is set again.
    return now.st_gid == out.group || fchmod(descriptor, static_cast<mode_t>(out.permissions)) == 0;
}

void put_unnamed_in_place(FILE* f, output_file& out, const char* failure_text) {
    std::string linked;
    if (!link_unnamed(fileno(f), out.target, linked)) close_and_fail(f, failure_text);
    pending_name guard(linked);
    if (std::fclose(f) != 0 || std::rename(linked.c_str(), out.target.c_str()) != 0) {
        const int err = errno;
        unlink(linked.c_str());
        errno = err;
        fail_with_errno(failure_text);
    }
}

}  // namespace

output_file::output_file(output_file&& other) noexcept
    : file(std::move(other.file)),
      method(other.method),
      target(std::move(other.target)),
      temporary(std::move(other.temporary)),
      existed(other.existed),
      permissions(other.permissions),
      group(other.group),
      pending_slot(other.pending_slot) {
    other.temporary.clear();
    other.pending_slot = -1;
    other.method = output_method::direct;
}

output_file::~output_file() {
    file.reset();  // an unnamed temporary goes with its descriptor
    if (temporary.empty()) return;
    std::remove(temporary.c_str());
    release_pending(pending_slot);
}

int output_refusal(const char* name) {
    const output_plan plan = plan_output(name);
    return plan.method == output_method::refused ? plan.error : 0;
}

output_file open_output(const char* name, const char* mode) { return open_planned(name, mode, true); }
output_file open_output_named(const char* name, const char* mode) { return open_planned(name, mode, false); }

output_file create_output(const char* name, const char* mode) {
    output_file out = open_output(name, mode);
    if (!out) fail_with_errno("Could not open output file ");
    return out;
}

void finish_output(output_file& out, const char* failure_text) {
    FILE* f = out.file.release();
    // errno is only meaningful right after the call that failed, so each
    // step is tested on its own. A named temporary goes with `out`.
    if (std::fflush(f) != 0) close_and_fail(f, failure_text);
    if (std::ferror(f)) {
        if (errno == 0) errno = EIO;
        close_and_fail(f, failure_text);
    }
    if (out.method != output_method::replace) {
        if (std::fclose(f) != 0) fail_with_errno(failure_text);
        return;
    }
    if (!take_old_attributes(fileno(f), out)) close_and_fail(f, failure_text);
    if (out.temporary.empty()) {
        put_unnamed_in_place(f, out, failure_text);
        return;
    }
    if (std::fclose(f) != 0) fail_with_errno(failure_text);
    if (std::rename(out.temporary.c_str(), out.target.c_str()) != 0) fail_with_errno(failure_text);
    out.temporary.clear();
    release_pending(out.pending_slot);
    out.pending_slot = -1;
}

}  // namespace zeb
