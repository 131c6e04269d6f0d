// The processors a run may use, and how a thread waits on one for another.
#pragma once

namespace zeb {

// The hardware threads this process may run on: its affinity mask, which
// taskset and containers narrow, or the machine's count where it cannot
// be read; at least 1.
unsigned usable_cpus();

// A moment's pause in a loop that watches for another thread: x86's
// pause, which leaves the core's shared resources to others while the
// loop spins; nothing elsewhere.
inline void pause_while_watching() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace zeb
