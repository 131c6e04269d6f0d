#include <malloc.h>

#include <csignal>

#include "driver/driver.h"

int main(int argc, char** argv) {
    // One run, then the process ends: glibc's habit of handing each large
    // block back to the kernel as it is freed (and of mapping each one
    // afresh) only costs here, every unmapping interrupting the CPUs the
    // mesh threads ran on. The blocks stay with the process until it ends:
    // the writer's buffers alone may reserve 18 x 32 MiB, which freed at
    // the top of the heap would pass a lower trimming threshold, and handing
    // them back costs the end of every large run.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // A file-size limit (ulimit -f) fails the write with EFBIG, which is
    // reported, instead of killing the run half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    return zeb::zeb_main(argc, argv);
}
