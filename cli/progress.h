// The progress bar on stderr, driven by the effect's own reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cancel.h"

namespace tressa::cli {

// The columns of the terminal behind `stream`: its window size, else $COLUMNS, else 80.
int TerminalColumns(std::FILE* stream);

// One frame's bar. The effect reports in runs of one total (a short set-up, then one report per
// row of hairs); the bar counts the run in progress from its first report, so that it follows
// the work of the rows rather than the report's place in the frame, and shows the time left.
class ProgressBar {
public:
    // Draws nothing unless `enabled`.
    explicit ProgressBar(bool enabled, std::FILE* stream = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(int64_t current, int64_t total);
    // Clears the bar's line; with a summary, leaves that line in its place.
    void Finish(const std::string& summary = {});
    double Seconds() const;

private:
    bool enabled_;
    std::FILE* stream_;
    int shown_ = -1;  // per mille last drawn
    int64_t total_ = -1, first_ = 0;
    std::chrono::steady_clock::time_point start_, runStart_;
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
    // Clears the bar's line; the next Update draws it again. With a summary, leaves that line.
    void Clear(const std::string& summary = {});
    double Seconds() const;

private:
    bool enabled_;
    bool shown_ = false;
    std::FILE* stream_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tressa::cli
