// Paired runs: two ways of doing the same work timed in turns within one benchmark (A then B,
// then B then A, ...). This machine's speed drifts by a third over minutes, so two benchmarks run
// apart can differ by more than the goals' margins; a pair's two runs share the drift. Each pair
// gives a ratio, and the goals take the median. Each callable returns the seconds of its timed
// part, so it may set up untimed first.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace tressa {

template <typename F>
double Timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counters: a_ms and b_ms, the median times, and b_over_a, the median of the pairs' ratios
// (ratio_min and ratio_max their spread).
template <typename A, typename B>
void RunPairs(benchmark::State& state, A&& a, B&& b) {
    std::vector<double> ta, tb, ratios;
    for (auto _ : state) {
        double x, y;
        if (ta.size() % 2 == 0) {
            x = a();
            y = b();
        } else {
            y = b();
            x = a();
        }
        ta.push_back(x);
        tb.push_back(y);
        ratios.push_back(y / x);
        state.SetIterationTime(x + y);
    }
    state.counters["a_ms"] = Median(ta) * 1e3;
    state.counters["b_ms"] = Median(tb) * 1e3;
    state.counters["b_over_a"] = Median(ratios);
    if (!ratios.empty()) {
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
}

}  // namespace tressa
