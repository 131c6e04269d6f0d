// Work split into shares that threads take side by side.
#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace zeb {

// Calls take(t) for every share t in [0, count), each on a thread of its
// own, the calling thread taking share 0, and returns when all are done.
// A thread the system will not start (a thread or address-space limit)
// leaves its share to the calling thread, so the shares come out the same
// whatever threads there are: each share must write only what is its own.
template <typename Take>
void take_shares(unsigned count, Take&& take) {
    std::vector<std::jthread> workers;
    unsigned started = 1;
    try {
        workers.reserve(count > 0 ? count - 1 : 0);
        for (; started < count; ++started) workers.emplace_back([&take, started] { take(started); });
    } catch (const std::exception&) {  // no thread (std::system_error) or no room for one
    }
    for (unsigned t = started; t < count; ++t) take(t);
    if (count > 0) take(0u);
}  // the workers join here

}  // namespace zeb
