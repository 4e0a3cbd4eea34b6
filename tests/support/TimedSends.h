#pragma once

// Times a number of sends spread over concurrent threads: each thread makes
// every threads-th send, one after another. Standard C++ only, so that the
// bus_peer program can use it as well as the benchmarks.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace TestSupport {

struct SendFigures {
    double medianUs = 0;
    double p99Us = 0;
    double perSecond = 0;
    int failures = 0;
};

// send answers whether one send succeeded.
inline SendFigures TimeSends(int count, int threads, const std::function<bool()>& send)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = t; i < count; i += threads) {
                const auto begin = Clock::now();
                failures += send() ? 0 : 1;
                latencies[static_cast<std::size_t>(t)].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& list : latencies) {
        all.insert(all.end(), list.begin(), list.end());
    }
    if (all.empty()) {
        return {};
    }
    std::sort(all.begin(), all.end());
    return {
        all[all.size() / 2], all[std::min(all.size() - 1, all.size() * 99 / 100)], count / seconds, failures.load()};
}

}  // namespace TestSupport
