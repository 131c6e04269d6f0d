#include "mesh/parallel_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fieldio/report.h"

namespace {

// Piece p of the file: a range of one section's items.
struct piece {
    const output_section* section;
    std::uint64_t first, last;
};

// Where piece k of a section begins. A section starts with four short
// pieces, an eighth, an eighth, a quarter and a half of a whole one: the
// writer waits only for the first short piece before it starts, and the
// threads keep ahead of it from then on. A piece of fewer than eight items
// is never split.
std::uint64_t piece_start(const output_section& s, std::uint64_t k) {
    const std::uint64_t whole = s.per_piece;
    if (whole < 8) return k * whole;
    const std::uint64_t lead_in[] = {0, whole / 8, whole / 4, whole / 2};
    return k < 4 ? lead_in[k] : (k - 3) * whole;
}

// The count of pieces: the first k with piece_start(s, k) >= s.items.
std::uint64_t piece_count(const output_section& s) {
    const std::uint64_t whole_pieces = (s.items + s.per_piece - 1) / s.per_piece;
    if (s.per_piece < 8) return whole_pieces;
    std::uint64_t k = 0;
    while (k < 4 && piece_start(s, k) < s.items) ++k;
    return k < 4 ? k : 3 + whole_pieces;
}

// The pieces of a file, found from their index: a mesh may have more
// pieces than would fit in memory as a list.
struct piece_plan {
    const std::vector<output_section>& sections;
    std::vector<std::uint64_t> first_piece;  // per section, and the total at the end

    explicit piece_plan(const std::vector<output_section>& all) : sections(all) {
        std::uint64_t total = 0;
        for (const output_section& s : sections) {
            first_piece.push_back(total);
            total += piece_count(s);
        }
        first_piece.push_back(total);
    }
    std::uint64_t size() const { return first_piece.back(); }
    // The most bytes a piece may take, as far as the sections know it, and
    // at most 32 MiB: the bound of an item can be far above what pieces
    // hold (a slot's share of an arc's bore grows with n_high while a
    // piece then holds a column or less), and a buffer that needs more
    // grows as it is filled.
    std::size_t largest_piece_bytes() const {
        constexpr std::size_t reserve_cap = std::size_t{32} << 20;
        std::size_t largest = 0;
        for (const output_section& s : sections) {
            const std::uint64_t items = std::min(s.per_piece, s.items);
            const std::size_t bytes = items > 0 && s.item_bytes > reserve_cap / items ? reserve_cap : s.item_bytes * items;
            largest = std::max(largest, bytes);
        }
        return std::min(largest, reserve_cap);
    }
    piece operator[](std::uint64_t p) const {
        std::size_t s = 0;
        while (first_piece[s + 1] <= p) ++s;
        const output_section& section = sections[s];
        const std::uint64_t k = p - first_piece[s];
        return {&section, piece_start(section, k), std::min(section.items, piece_start(section, k + 1))};
    }
};

void format_piece(const piece& p, output_buffer& out) {
    out.clear();
    p.section->format(p.first, p.last, out);
}

// A one-line progress report on standard error: percentage, bytes written
// and rate, at most ten times a second, cleared at the end.
struct progress_line {
    bool shown;
    std::uint64_t pieces;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
    std::uint64_t bytes = 0;
    bool printed = false;

    void advance(std::uint64_t piece, std::size_t written) {
        bytes += written;
        if (!shown) return;
        // The first piece shows the line at once, so that even a short
        // run shows it; after that at most ten updates a second.
        const auto now = std::chrono::steady_clock::now();
        if (printed && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        zeb::say(zeb::line_kind::error, "\r%3.0f%%  %.1f MB written  %.0f MB/s ", 100.0 * (piece + 1) / pieces, bytes / 1e6,
                 seconds > 0 ? bytes / 1e6 / seconds : 0.0);
        printed = true;
    }
    ~progress_line() {
        if (printed) zeb::say_text(zeb::line_kind::error, "\r\033[K");
    }
};

// Where the pieces go. A regular file is written through its descriptor,
// in writes that end on a 64 KiB boundary of the file: the bytes of a
// piece past its last boundary wait in `carry` and lead the next write.
// Pieces end anywhere (a header of 936 bytes, then pieces of 768 KiB), and
// ext4 takes unaligned writes about a seventh slower than the same bytes
// cut on boundaries: each write then starts inside a page, and the page
// cache cannot give the following ones folios larger than their offsets'
// alignment. A carry is under 64 KiB, a small copy beside a piece's write.
//
// On a regular file on disk each piece's blocks are also reserved with one
// fallocate just before it is written: ext4 then writes to the page cache
// about a third faster than when it reserves the blocks page by page during
// the write. Exactly the bytes about to be written are reserved, so nothing
// is left allocated past the end of the file. tmpfs gains nothing from it
// (it would zero pages that are overwritten at once), and file systems
// without fallocate refuse it; either way the write goes on as before and
// reports its own failures.
//
// Other outputs (pipes, terminals, devices) take each piece as one write
// of the unbuffered stream, so that it is not copied through stdio's
// buffer first.
struct piece_sink {
    static constexpr std::size_t boundary = std::size_t{64} << 10;

    FILE* file = nullptr;
    int descriptor = -1;    // a regular file's, written directly; -1 for other outputs
    bool reserve = false;   // whether blocks are reserved before they are written
    off_t offset = 0;       // the end of the bytes taken so far, the carry's included
    off_t reserved_to = 0;  // the end of the blocks reserved so far
    std::unique_ptr<char[]> carry;
    std::size_t carried = 0;
};

piece_sink sink_for(FILE* file) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    piece_sink sink;
    sink.file = file;
    const int descriptor = fileno(file);
    struct stat st {};
    struct statfs fs {};
    if (descriptor < 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return sink;
    const off_t at = lseek(descriptor, 0, SEEK_CUR);
    if (at < 0) return sink;
    sink.descriptor = descriptor;
    sink.offset = at;
    sink.reserve = fstatfs(descriptor, &fs) == 0 && fs.f_type != TMPFS_MAGIC;
    sink.carry.reset(new char[piece_sink::boundary]);
    return sink;
}

// Writes the whole of `parts`, through short writes and interruptions;
// false (errno set) when a write failed.
bool write_fully(int descriptor, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t written = writev(descriptor, parts, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;  // no progress and no reason: never retried for ever
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        for (; count > 0 && left >= parts->iov_len; --count, ++parts) left -= parts->iov_len;
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

// Reserves the blocks of the next `length` bytes from the sink's offset,
// unless they are reserved already. `ready` is the bytes of this piece and
// of those ready to follow it: one fallocate reserves them all, since each
// call costs about a tenth of writing a megabyte.
void reserve_blocks(piece_sink& sink, std::size_t length, std::uint64_t ready) {
    const auto end = sink.offset + static_cast<off_t>(length);
    if (!sink.reserve || end <= sink.reserved_to) return;
    const int saved = errno;
    const auto reserved = static_cast<off_t>(std::max<std::uint64_t>(ready, length));
    if (fallocate(sink.descriptor, FALLOC_FL_KEEP_SIZE, sink.offset, reserved) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) sink.reserve = false;  // no fallocate here: do not ask again
    } else {
        sink.reserved_to = sink.offset + reserved;
    }
    errno = saved;
}

// Writes a formatted piece, or keeps it back as part of the carry; false
// (errno set) when a write failed.
bool write_piece(piece_sink& sink, const output_buffer& out, std::uint64_t ready) {
    if (out.used == 0) return true;
    if (sink.descriptor < 0) return std::fwrite(out.data(), 1, out.used, sink.file) == out.used;
    reserve_blocks(sink, out.used, ready);
    const off_t start = sink.offset - static_cast<off_t>(sink.carried);  // where the carry goes
    sink.offset += static_cast<off_t>(out.used);
    const off_t cut = sink.offset / static_cast<off_t>(piece_sink::boundary) * static_cast<off_t>(piece_sink::boundary);
    if (cut <= start) {  // no boundary within: all of it waits
        std::memcpy(sink.carry.get() + sink.carried, out.data(), out.used);
        sink.carried += out.used;
        return true;
    }
    const auto taken = static_cast<std::size_t>(cut - start) - sink.carried;
    iovec parts[2] = {{sink.carry.get(), sink.carried}, {const_cast<char*>(out.data()), taken}};
    if (!write_fully(sink.descriptor, sink.carried > 0 ? parts : parts + 1, sink.carried > 0 ? 2 : 1)) return false;
    sink.carried = out.used - taken;
    std::memcpy(sink.carry.get(), out.data() + taken, sink.carried);
    return true;
}

// Writes what the carry holds at the end of the file.
bool flush_carry(piece_sink& sink) {
    iovec part = {sink.carry.get(), sink.carried};
    if (sink.carried > 0 && !write_fully(sink.descriptor, &part, 1)) return false;
    sink.carried = 0;
    return true;
}

void write_serially(piece_sink& file, const piece_plan& pieces, progress_line& progress) {
    output_buffer out;
    out.reserve_lines(pieces.largest_piece_bytes());
    for (std::uint64_t p = 0; p < pieces.size(); ++p) {
        format_piece(pieces[p], out);
        if (!write_piece(file, out, out.used)) fail_with_errno("Could not write output file ");
        progress.advance(p, out.used);
    }
}

// The pieces in flight: piece p is formatted into slot p % slots.size()
// once the writer has written piece p - slots.size() from it. Each slot has
// its own two conditions, so that a hand-over wakes only the one thread
// that waits for it (with one shared condition every handed-back slot woke
// every waiting worker, and they fought the writer for the lock).
//
// Waking a sleeping thread is a system call of some 25 microseconds here,
// and when the writer sets the pace it would make one for every piece it
// writes: a tenth of the writing time. So where each thread has a core of
// its own, a worker waiting for a slot first watches it for a while
// without sleeping, and a worker that gets its slot calls the one waiting
// for the next slot to watch too: the worker next in line is awake when
// the writer frees its slot, and the writer wakes only a worker that has
// gone to sleep. So about one core watches while the writer sets the pace;
// a watch ends after half a millisecond, and a writer slower than that (a
// pipe to a slow reader, say) wakes the worker as before.
struct pipeline {
    struct slot {
        output_buffer out;
        std::uint64_t ready = UINT64_MAX;     // the piece it holds, ready to write; UINT64_MAX for none
        std::atomic<std::uint64_t> free_for;  // the piece it may take next (set with the lock held; watched without it)
        // The workers asleep on `freed`: usually one, for free_for; two
        // when a woken worker has not run yet and the next claim of the
        // slot waits already.
        unsigned sleepers = 0;
        std::uint64_t called = UINT64_MAX;  // the piece whose worker is to wake and watch
        std::condition_variable formatted, freed;
    };
    static constexpr std::chrono::microseconds watch_time{500};

    const piece_plan& pieces;
    std::vector<slot> slots;
    bool watch;  // whether waiting workers watch before they sleep
    std::mutex mutex;
    std::uint64_t next_to_claim = 0;
    std::uint64_t written = 0;  // the count of pieces written
    std::atomic<bool> stopped = false;  // set with the lock held
    std::exception_ptr failure;

    pipeline(const piece_plan& all, std::size_t count, bool watch_slots) : pieces(all), slots(count), watch(watch_slots) {
        for (std::size_t s = 0; s < count; ++s) {
            slots[s].free_for = s;
            slots[s].out.reserve_lines(pieces.largest_piece_bytes());
        }
    }

    slot& slot_of(std::uint64_t p) { return slots[p % slots.size()]; }

    // Ends the run early: every waiting thread wakes and leaves.
    void stop() {
        stopped = true;
        for (slot& s : slots) {
            s.formatted.notify_all();
            s.freed.notify_all();
        }
    }

    void work() {
        for (;;) {
            std::unique_lock lock(mutex);
            if (stopped || next_to_claim >= pieces.size()) return;
            const std::uint64_t p = next_to_claim++;
            if (!wait_for_slot(lock, p)) return;
            if (std::condition_variable* next = call_to_watch(p + 1)) {
                // The wake is a system call: not with the lock held, which the writer may be waiting for.
                lock.unlock();
                next->notify_all();
                lock.lock();
            }
            if (!format_claimed(lock, p)) return;
            // Woken with the lock still held, the writer would only wait for it.
            lock.unlock();
            slot_of(p).formatted.notify_one();
        }
    }

    // Whether slot s is free for piece p (or the run has stopped) within a
    // watch's length, checked without the lock.
    bool watched_free(const slot& s, std::uint64_t p) const {
        const auto until = std::chrono::steady_clock::now() + watch_time;
        for (unsigned i = 1;; ++i) {
            if (s.free_for.load(std::memory_order_acquire) == p || stopped.load(std::memory_order_relaxed)) return true;
            if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    // Waits until piece p's slot is free: watching it first where workers
    // watch and it is the next the writer frees, then asleep until the
    // writer frees it or the worker before calls this one to watch. False
    // when the run has stopped. Called and returns with the lock held.
    bool wait_for_slot(std::unique_lock<std::mutex>& lock, std::uint64_t p) {
        slot& s = slot_of(p);
        while (!stopped && s.free_for != p) {
            if (watch && next_in_line(p)) {
                lock.unlock();
                const bool freed_in_time = watched_free(s, p);
                lock.lock();
                if (freed_in_time) continue;
            }
            ++s.sleepers;
            s.freed.wait(lock, [&] { return stopped || s.free_for == p || s.called == p; });
            --s.sleepers;
            if (s.called == p) s.called = UINT64_MAX;  // once: a worker asleep again sleeps until it is freed or called again
        }
        return !stopped;
    }

    // Whether piece p's slot is the next the writer frees (or it is free).
    // Called with the lock held.
    bool next_in_line(std::uint64_t p) const { return p <= written + slots.size(); }

    // Calls piece p's worker, if one sleeps waiting for its slot, to watch
    // it, its slot being the next the writer frees: returns the condition
    // to notify, or nullptr for none. Called with the lock held.
    std::condition_variable* call_to_watch(std::uint64_t p) {
        slot& s = slot_of(p);
        if (!watch || s.sleepers == 0 || p >= next_to_claim) return nullptr;
        s.called = p;
        return &s.freed;
    }

    // Formats claimed piece p into its slot with the lock released and marks
    // it ready; false when formatting failed (the failure is kept and the
    // run stopped). Called and returns with the lock held.
    bool format_claimed(std::unique_lock<std::mutex>& lock, std::uint64_t p) {
        slot& s = slot_of(p);
        lock.unlock();
        try {
            format_piece(pieces[p], s.out);
        } catch (...) {
            lock.lock();
            if (!failure) failure = std::current_exception();
            stop();
            return false;
        }
        lock.lock();
        s.ready = p;
        return true;
    }

    // Formats the next unclaimed piece on the writer's own thread, when its
    // slot is free: only the writer frees slots, so one that is not free
    // now stays taken while the writer waits. False when there was none
    // to take or formatting failed (and the run has stopped). Called and
    // returns with the lock held.
    bool help(std::unique_lock<std::mutex>& lock) {
        if (next_to_claim >= pieces.size() || slot_of(next_to_claim).free_for != next_to_claim) return false;
        return format_claimed(lock, next_to_claim++);
    }

    // The bytes of piece p, which is ready, and of the ready pieces that
    // follow it without a gap. Called with the lock held.
    std::uint64_t ready_bytes(std::uint64_t p) {
        std::uint64_t bytes = 0;
        for (std::uint64_t q = p; q < pieces.size() && q < p + slots.size() && slot_of(q).ready == q; ++q)
            bytes += slot_of(q).out.used;
        return bytes;
    }

    // Writes every piece in order; false (errno set) when a write failed.
    // While the next piece is not ready, the writer formats the next free
    // one itself rather than wait: on a machine with as many cores as
    // threads it would otherwise sit idle whenever formatting is the
    // slower side.
    bool write_all(piece_sink& file, progress_line& progress) {
        for (std::uint64_t p = 0; p < pieces.size(); ++p) {
            slot& s = slot_of(p);
            std::unique_lock lock(mutex);
            while (!stopped && s.ready != p)
                if (!help(lock) && !stopped) s.formatted.wait(lock, [&] { return stopped || s.ready == p; });
            if (stopped) return true;  // a formatter failed; its failure is rethrown
            const std::uint64_t ready = ready_bytes(p);
            lock.unlock();
            const bool ok = write_piece(file, s.out, ready);
            const int error = errno;
            const std::size_t bytes = s.out.used;  // read before the slot is handed back
            lock.lock();
            if (!ok) {
                stop();
                errno = error;
                return false;
            }
            s.ready = UINT64_MAX;
            s.free_for.store(p + slots.size(), std::memory_order_release);
            written = p + 1;
            const bool wake = s.sleepers > 0;
            lock.unlock();
            if (wake) s.freed.notify_all();  // after the unlock, which the woken worker needs first
            progress.advance(p, bytes);
        }
        return true;
    }
};

void write_in_parallel(piece_sink& file, const piece_plan& pieces, unsigned threads, progress_line& progress) {
    // Watching takes a core from whatever else would run: only where the
    // writer and every worker have one.
    pipeline line(pieces, threads + 2, usable_cpus() > threads);
    bool ok = true;
    int error = 0;
    {
        // The first worker starts the others before it formats: starting a
        // thread takes some 150 us here, and meanwhile the writer formats
        // the first pieces itself instead of waiting for all of them. A
        // thread the system will not start (a thread or address-space
        // limit) leaves the work to the threads there are; with none, the
        // calling thread does it all.
        std::optional<std::jthread> first;
        try {
            first.emplace([&] {
                std::vector<std::jthread> others;
                try {
                    others.reserve(threads - 1);
                    for (unsigned t = 1; t < threads; ++t) others.emplace_back([&] { line.work(); });
                } catch (const std::exception&) {  // no thread (std::system_error) or no room for one: work with those started
                }
                line.work();
            });  // joins the others as it ends
        } catch (const std::system_error&) {
        }
        if (!first) {
            write_serially(file, pieces, progress);
            return;
        }
        ok = line.write_all(file, progress);
        error = errno;
    }  // every worker has stopped here
    if (line.failure) std::rethrow_exception(line.failure);
    if (!ok) {
        errno = error;
        fail_with_errno("Could not write output file ");
    }
}

void write_sections(FILE* file, const std::vector<output_section>& sections, const output_options& options) {
    const piece_plan pieces(sections);
    progress_line progress{options.progress, pieces.size()};
    piece_sink sink = sink_for(file);
    // One thread formats beside the writer too, once the file is large
    // enough to pay for starting it: the writes then overlap the
    // formatting instead of following it.
    constexpr std::uint64_t overlapped_pieces = 16;
    if (pieces.size() <= 1 || (options.threads <= 1 && pieces.size() < overlapped_pieces)) {
        write_serially(sink, pieces, progress);
    } else {
        write_in_parallel(sink, pieces, std::max(options.threads, 1u), progress);
    }
    if (!flush_carry(sink)) fail_with_errno("Could not write output file ");
}

}  // namespace

unsigned usable_cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

output_section text_section(std::string text) {
    return {1, 1, [text = std::move(text)](std::uint64_t, std::uint64_t, output_buffer& out) { out.put(text); }};
}

void write_mesh_file(const char* name, const char* mode, const std::vector<output_section>& sections,
                     const output_options& options) {
    output_file file = create_output(name, mode);
    write_sections(file.get(), sections, options);
    finish_output(file);
}
