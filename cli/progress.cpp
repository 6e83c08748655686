#include "progress.h"

#include <algorithm>
#include <string>

namespace tressa::cli {
ProgressBar::ProgressBar(bool enabled, std::FILE* stream)
    : enabled_(enabled), stream_(stream), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int64_t current, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const int perMille = static_cast<int>(std::min<int64_t>(std::max<int64_t>(current, 0), total) * 1000 / total);
    if (perMille == shown_) return;
    shown_ = perMille;
    constexpr int kWidth = 30;
    const int filled = perMille * kWidth / 1000;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stream_, "\rrendering [%s] %3d.%d%%  %.1f s ", bar.c_str(), perMille / 10, perMille % 10, seconds);
    std::fflush(stream_);
}

void ProgressBar::Finish() {
    if (!enabled_ || shown_ < 0) return;
    std::fprintf(stream_, "\r%60s\r", "");
    std::fflush(stream_);
    shown_ = -1;
}

SequenceBar::SequenceBar(bool enabled, std::FILE* stream)
    : enabled_(enabled), stream_(stream), start_(std::chrono::steady_clock::now()) {}

SequenceBar::~SequenceBar() { Clear(); }

void SequenceBar::Update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    done = std::min(std::max<int64_t>(done, 0), total);
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(done * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char rate[64] = "";
    if (done > 0 && seconds > 0) {
        const double perSecond = static_cast<double>(done) / seconds;
        std::snprintf(rate, sizeof rate, "  %.2f frames/s  %.0f s left", perSecond,
                      static_cast<double>(total - done) / perSecond);
    }
    std::fprintf(stream_, "\rframes %lld/%lld [%s]%s ", static_cast<long long>(done), static_cast<long long>(total),
                 bar.c_str(), rate);
    std::fflush(stream_);
    shown_ = true;
}

void SequenceBar::Clear() {
    if (!enabled_ || !shown_) return;
    std::fprintf(stream_, "\r%79s\r", "");
    std::fflush(stream_);
    shown_ = false;
}

}  // namespace tressa::cli
