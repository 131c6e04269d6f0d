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
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fieldio/report.h"

namespace zeb {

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
            const std::size_t bytes =
                items > 0 && s.item_bytes > reserve_cap / items ? reserve_cap : s.item_bytes * items;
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
        zeb::say(zeb::line_kind::error, "\r%3.0f%%  %.1f MB written  %.0f MB/s ", 100.0 * (piece + 1) / pieces,
                 bytes / 1e6, seconds > 0 ? bytes / 1e6 / seconds : 0.0);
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
// On a regular file on disk the blocks are also reserved with fallocate
// before they are written: ext4 then writes to the page cache about a
// third faster than when it reserves the blocks page by page during the
// write. A file that was empty when the writing began has its blocks
// reserved ahead of the writes, in steps that grow with the file (8 MiB,
// then as much as is written, up to 128 MiB): each call between the writes
// slowed them, and reserving only the pieces ready took ten times the
// calls. What
// is left reserved past the end is given back when the writing ends
// (ftruncate to the file's own size). Into a file that held bytes already
// (standard output opened onto one) only the bytes about to be written
// are reserved, so that nothing of it is cut. Where a step
// cannot be had (a disk nearly full), the bytes about to be written are
// asked for alone. tmpfs gains nothing from it (it would zero pages that
// are overwritten at once), and file systems without fallocate refuse it;
// either way the write goes on as before and reports its own failures.
//
// Other outputs (pipes, terminals, devices) take each piece as one write
// of the unbuffered stream, so that it is not copied through stdio's
// buffer first.
struct piece_sink {
    static constexpr std::size_t boundary = std::size_t{64} << 10;

    FILE* file = nullptr;
    int descriptor = -1;       // a regular file's, written directly; -1 for other outputs
    bool reserve = false;      // whether blocks are reserved before they are written
    bool ahead = false;        // whether they are reserved ahead (the file was empty)
    off_t offset = 0;          // the end of the bytes taken so far, the carry's included
    off_t reserved_to = 0;     // the end of the blocks reserved so far
    bool asked_ahead = false;  // whether blocks past the bytes to write were asked for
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
    sink.ahead = at == 0 && st.st_size == 0;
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

// Whether writing `length` bytes next calls for blocks to be reserved.
bool needs_blocks(const piece_sink& sink, std::size_t length) {
    return sink.descriptor >= 0 && sink.reserve && sink.offset + static_cast<off_t>(length) > sink.reserved_to;
}

// Reserves the blocks of the next `length` bytes from the sink's offset,
// unless they are reserved already. `ready` is the bytes of this piece and
// of those ready to follow it: one fallocate reserves them all, since each
// call costs about a tenth of writing a megabyte.
void reserve_blocks(piece_sink& sink, std::size_t length, std::uint64_t ready) {
    if (!needs_blocks(sink, length)) return;
    const int saved = errno;
    constexpr off_t least_step = off_t{8} << 20, most_step = off_t{128} << 20;
    const auto needed = static_cast<off_t>(std::max<std::uint64_t>(ready, length));
    const off_t step = sink.ahead ? std::clamp(sink.offset, least_step, most_step) : 0;
    for (const off_t reserved : {std::max(step, needed), needed}) {
        // A call that fails for want of room may have reserved some of it.
        sink.asked_ahead = sink.asked_ahead || reserved > needed;
        if (fallocate(sink.descriptor, FALLOC_FL_KEEP_SIZE, sink.offset, reserved) == 0) {
            sink.reserved_to = sink.offset + reserved;
            break;
        }
        if (errno == EOPNOTSUPP || errno == ENOSYS) {
            sink.reserve = false;  // no fallocate here: do not ask again
            break;
        }
        if (reserved == needed) break;
    }
    errno = saved;
}

// Gives back the blocks reserved past the end of the file: a truncation to
// its own size, which changes no byte. On every way out of the writing,
// failures included.
struct reservation_release {
    piece_sink& sink;
    ~reservation_release() {
        struct stat st {};
        const int saved = errno;
        if (sink.asked_ahead && fstat(sink.descriptor, &st) == 0) (void)ftruncate(sink.descriptor, st.st_size);
        errno = saved;
    }
};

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

// Every thread formats a piece into a buffer of its own and then writes it
// itself, when the pieces before it are written: the bytes are then copied
// to the file from the cache of the core that made them. Writing a piece
// that another core had just made took half as long again as writing one
// made on the writing core, and that copy sets the pace wherever formatting keeps ahead of the writes.
// So at most one piece per thread is in flight, pieces written p, p + 1,
// ... in order: piece p's turn comes when `written` reaches p.
//
// Waking a sleeping thread is a system call of some 25 microseconds here,
// and when the writes set the pace the turn passes once a piece: a tenth
// of the writing time. So where each thread has a core of its own, a
// thread whose piece is the next but one or the next to write watches for
// its turn without sleeping, and each thread that has written its piece
// calls the one whose piece follows the next to watch as well: the thread
// next in line is awake when the turn passes, and a sleeping one is woken
// off the writes' path. A watch ends after half a millisecond; a slower
// turn (a pipe to a slow reader, say) wakes the thread as a sleeper.
struct pipeline {
    // Piece p's turn, kept in turns[p % turns.size()]: the pieces in flight
    // are consecutive and at most one per thread.
    struct turn {
        std::uint64_t ready = UINT64_MAX;   // the piece formatted and waiting, UINT64_MAX for none
        std::size_t bytes = 0;              // its length
        unsigned sleepers = 0;              // threads asleep on `passed`: at most its piece's
        std::uint64_t called = UINT64_MAX;  // the piece whose thread is to wake and watch
        std::condition_variable passed;
    };
    static constexpr std::chrono::microseconds watch_time{500};

    const piece_plan& pieces;
    piece_sink& file;
    progress_line& progress;
    std::vector<turn> turns;
    bool watch;  // whether waiting threads watch before they sleep
    std::mutex mutex;
    std::uint64_t next_to_claim = 0;
    std::atomic<std::uint64_t> written = 0;  // the count of pieces written (set with the lock held)
    std::atomic<bool> stopped = false;       // set with the lock held
    std::exception_ptr failure;              // a formatter's
    bool write_failed = false;
    int write_error = 0;  // its errno

    std::vector<output_buffer> buffers;  // one per thread

    // Reserves every thread's buffer here, where a failure is the caller's.
    pipeline(const piece_plan& all, piece_sink& sink, progress_line& line, unsigned threads, bool watch_turns)
        : pieces(all), file(sink), progress(line), turns(threads), watch(watch_turns), buffers(threads) {
        for (output_buffer& out : buffers) out.reserve_lines(pieces.largest_piece_bytes());
    }

    turn& turn_of(std::uint64_t p) { return turns[p % turns.size()]; }

    // Ends the run early: every waiting thread wakes and leaves. Called
    // with the lock held.
    void stop() {
        stopped = true;
        for (turn& t : turns) t.passed.notify_all();
    }

    // Thread t's part: claims the next piece, formats it into the thread's
    // buffer and writes it in its turn, until every piece is claimed or the
    // run stops.
    void work(unsigned t) {
        output_buffer& out = buffers[t];
        for (;;) {
            std::uint64_t p;
            {
                std::lock_guard lock(mutex);
                if (stopped || next_to_claim >= pieces.size()) return;
                p = next_to_claim++;
            }
            if (!format(p, out) || !wait_for_turn(p) || !write(p, out)) return;
        }
    }

    // Formats piece p and marks it ready; false when formatting failed (the
    // failure is kept and the run stopped).
    bool format(std::uint64_t p, output_buffer& out) {
        try {
            format_piece(pieces[p], out);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop();
            return false;
        }
        std::lock_guard lock(mutex);
        turn_of(p).ready = p;
        turn_of(p).bytes = out.used;
        return true;
    }

    // Whether piece p's turn has come (or the run has stopped) within a
    // watch's length, checked without the lock.
    bool watched_turn(std::uint64_t p) const {
        const auto until = std::chrono::steady_clock::now() + watch_time;
        for (unsigned i = 1;; ++i) {
            if (written.load(std::memory_order_acquire) == p || stopped.load(std::memory_order_relaxed)) return true;
            if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
            pause_while_watching();
        }
    }

    // Waits for piece p's turn: watching where threads watch and it is
    // within two of the turn, then asleep until the turn comes or the
    // thread before calls this one to watch. False when the run has
    // stopped.
    bool wait_for_turn(std::uint64_t p) {
        turn& t = turn_of(p);
        for (;;) {
            const std::uint64_t now = written.load(std::memory_order_acquire);
            if (stopped.load(std::memory_order_relaxed)) return false;
            if (now == p) return true;
            if (watch && p <= now + 2 && watched_turn(p)) continue;
            std::unique_lock lock(mutex);
            ++t.sleepers;
            t.passed.wait(lock, [&] { return stopped || written == p || t.called == p; });
            --t.sleepers;
            if (t.called == p) t.called = UINT64_MAX;  // once: asleep again, it sleeps until its turn or another call
        }
    }

    // The bytes of piece p, whose turn it is, and of the ready pieces that
    // follow it without a gap. Called with the lock held.
    std::uint64_t ready_bytes(std::uint64_t p) {
        std::uint64_t bytes = 0;
        for (std::uint64_t q = p; q < pieces.size() && q < p + turns.size() && turn_of(q).ready == q; ++q)
            bytes += turn_of(q).bytes;
        return bytes;
    }

    // Writes piece p in its turn and passes the turn on; false when the
    // write failed (its errno kept and the run stopped).
    bool write(std::uint64_t p, const output_buffer& out) {
        // The pieces ready behind this one matter only to a reservation,
        // which a file reserved ahead needs once in many pieces: the lock
        // is not taken for nothing just as the thread before releases it
        // (a thread that found it held slept, and the turn waited).
        std::uint64_t ready = out.used;
        if (needs_blocks(file, out.used)) {
            std::lock_guard lock(mutex);
            ready = ready_bytes(p);
        }
        const bool ok = write_piece(file, out, ready);
        const int error = errno;
        if (ok) progress.advance(p, out.used);
        std::condition_variable* wake[2] = {nullptr, nullptr};
        {
            std::lock_guard lock(mutex);
            if (!ok) {
                write_failed = true;
                write_error = error;
                stop();
                return false;
            }
            turn_of(p).ready = UINT64_MAX;
            written.store(p + 1, std::memory_order_release);
            if (turn_of(p + 1).sleepers > 0) wake[0] = &turn_of(p + 1).passed;
            // The thread of the piece after the next watches from now on.
            turn& after = turn_of(p + 2);
            if (watch && after.sleepers > 0 && p + 2 < next_to_claim) {
                after.called = p + 2;
                wake[1] = &after.passed;
            }
        }
        // After the unlock, which the woken thread needs first.
        for (std::condition_variable* c : wake)
            if (c != nullptr) c->notify_all();
        return true;
    }
};

void write_in_parallel(piece_sink& file, const piece_plan& pieces, unsigned threads, progress_line& progress) {
    // Watching takes a core from whatever else would run: only where every
    // thread has one.
    pipeline line(pieces, file, progress, threads + 1, usable_cpus() > threads);
    {
        // The first worker starts the others before it formats: starting a
        // thread takes some 150 us here, and meanwhile the calling thread
        // formats and writes the first pieces itself instead of waiting
        // for all of them. A thread the system will not start (a thread or
        // address-space limit) leaves the work to the threads there are;
        // with none, the calling thread does it all.
        std::optional<std::jthread> first;
        try {
            first.emplace([&] {
                std::vector<std::jthread> others;
                try {
                    others.reserve(threads - 1);
                    for (unsigned t = 2; t <= threads; ++t) others.emplace_back([&line, t] { line.work(t); });
                } catch (const std::exception&) {  // no thread (std::system_error) or no room for one: work with those
                                                   // started
                }
                line.work(1);
            });  // joins the others as it ends
        } catch (const std::system_error&) {
        }
        if (!first) {
            write_serially(file, pieces, progress);
            return;
        }
        line.work(0);
    }  // every worker has stopped here
    if (line.failure) std::rethrow_exception(line.failure);
    if (line.write_failed) {
        errno = line.write_error;
        fail_with_errno("Could not write output file ");
    }
}

void write_sections(FILE* file, const std::vector<output_section>& sections, const output_options& options) {
    const piece_plan pieces(sections);
    progress_line progress{options.progress, pieces.size()};
    piece_sink sink = sink_for(file);
    const reservation_release release{sink};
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

output_section text_section(std::string text) {
    return {1, 1, [text = std::move(text)](std::uint64_t, std::uint64_t, output_buffer& out) { out.put(text); }};
}

void write_mesh_file(const char* name, const char* mode, const std::vector<output_section>& sections,
                     const output_options& options) {
    output_file file = create_output(name, mode);
    write_sections(file.get(), sections, options);
    finish_output(file);
}

}  // namespace zeb
