// The processors a run may use.
#pragma once

// The hardware threads this process may run on: its affinity mask, which
// taskset and containers narrow, or the machine's count where it cannot
// be read; at least 1.
unsigned usable_cpus();
