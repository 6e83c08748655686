// The progress bar on stderr, driven by the effect's own reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "cancel.h"

namespace tressa::cli {

class ProgressBar {
public:
    // Draws nothing unless `enabled`.
    explicit ProgressBar(bool enabled, std::FILE* stream = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(int64_t current, int64_t total);
    // Clears the bar's line.
    void Finish();

private:
    bool enabled_;
    std::FILE* stream_;
    int shown_ = -1;  // per mille last drawn
    std::chrono::steady_clock::time_point start_;
};

// One bar for a whole sequence: frames done of the total, the rate and the time left. Not
// thread-safe; the caller serializes its calls.
class SequenceBar {
public:
    explicit SequenceBar(bool enabled, std::FILE* stream = stderr);
    ~SequenceBar();
    SequenceBar(const SequenceBar&) = delete;
    SequenceBar& operator=(const SequenceBar&) = delete;

    void Update(int64_t done, int64_t total);
    // Clears the bar's line; the next Update draws it again.
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
    std::FILE* stream_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tressa::cli
