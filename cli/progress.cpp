/*
 * Draws one-line progress displays by rewriting the same terminal line after a carriage return.
 * Both bars turn a report into a lead, a fraction and a tail and hand them to Draw, which fits
 * them to the terminal's width. Erase blanks that line again and can leave a summary in its place.
 * Each bar remembers whether it has drawn, so clearing twice, or clearing in the destructor after
 * an explicit call, prints nothing more.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tressa::cli {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// From a minute up, fractions of a second are cut off: 125.9 gives "2 min 05 s".
std::string Duration(double seconds) {
    char text[32];
    if (seconds < 60) std::snprintf(text, sizeof text, "%.1f s", seconds);
    else std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
    return text;
}

// "LEAD [####....] TAIL" in fewer columns than the terminal has, so that a redraw never wraps;
// the bar gives way first, then the tail.
void Draw(std::FILE* stream, const std::string& lead, double fraction, const std::string& tail) {
    const int columns = TerminalColumns(stream) - 1;
    std::string line = lead;
    constexpr int kTailRoom = 36;  // the rate and the time left, kept clear so the bar does not jump
    // The 3 is for " [" and "]". With 80 columns and a lead of 16 characters, room is 79 - 16 - 36
    // - 3 = 24, and a fraction of 0.25 fills 6 of those cells. Below 10 cells the bar is left out.
    const int room = columns - static_cast<int>(lead.size()) - kTailRoom - 3;
    if (room >= 10) {
        const int width = std::min(room, 40);
        const int filled = static_cast<int>(fraction * width);
        line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') + "]";
    }
    line += tail;
    if (static_cast<int>(line.size()) > columns) line.resize(static_cast<size_t>(std::max(columns, 0)));
    line.resize(static_cast<size_t>(std::max(columns, 0)), ' ');  // over what the last line left
    std::fprintf(stream, "\r%s", line.c_str());
    std::fflush(stream);
}

void Erase(std::FILE* stream, const std::string& summary) {
    const int columns = TerminalColumns(stream) - 1;
    std::fprintf(stream, "\r%*s\r", std::max(columns, 0), "");
    if (!summary.empty()) std::fprintf(stream, "%s\n", summary.c_str());
    std::fflush(stream);
}

}  // namespace

int TerminalColumns(std::FILE* stream) {
    struct winsize size {};
    // The ioctl fails when the stream is not a terminal, and a terminal may report zero columns;
    // both fall through to the environment.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        // Text that is not a number gives 0 here and so ends at the default of 80.
        const int n = std::atoi(columns);
        if (n > 0 && n < 10000) return n;
    }
    return 80;
}

// runStart_ copies start_, which works because the class declares start_ first.
ProgressBar::ProgressBar(bool enabled, std::FILE* stream)
    : enabled_(enabled), stream_(stream), start_(Clock::now()), runStart_(start_) {}

ProgressBar::~ProgressBar() { Finish(); }

double ProgressBar::Seconds() const { return Since(start_); }

void ProgressBar::Update(int64_t current, int64_t total) {
    if (!enabled_ || total <= 0) return;
    current = std::min(std::max<int64_t>(current, 0), total);
    // The total is the only sign of a new run, so two successive runs with equal totals count as
    // one.
    if (total != total_) {  // a new run of reports: the work counted from here
        total_ = total;
        first_ = current;
        runStart_ = Clock::now();
    }
    // A run first reported at 2 of 10 stands at (6 - 2) / (10 - 2) = 0.5 when 6 is reported. A run
    // whose first report is already its total stays at 0, which avoids dividing by zero.
    const double fraction = total > first_ ? static_cast<double>(current - first_) / static_cast<double>(total - first_) : 0;
    const int perMille = static_cast<int>(fraction * 1000);
    // Redraws only when the displayed tenth of a percent changes, however often reports arrive.
    if (perMille == shown_) return;
    shown_ = perMille;
    char lead[32];
    std::snprintf(lead, sizeof lead, "rendering %3d.%d%%", perMille / 10, perMille % 10);
    std::string tail = "  " + Duration(Seconds());
    const double run = Since(runStart_);
    // Assumes the rest goes at the run's pace so far: 10 s for a quarter leaves 10 * 0.75 / 0.25 =
    // 30 s.
    if (fraction > 0 && run > 0) tail += ", " + Duration(run * (1 - fraction) / fraction) + " left";
    Draw(stream_, lead, fraction, tail);
}

void ProgressBar::Finish(const std::string& summary) {
    if (!enabled_) return;
    if (shown_ >= 0 || !summary.empty()) Erase(stream_, summary);
    shown_ = -1;
    // Forgetting the total makes the next Update start a new run, while Seconds keeps counting
    // from construction.
    total_ = -1;
}

SequenceBar::SequenceBar(bool enabled, std::FILE* stream) : enabled_(enabled), stream_(stream), start_(Clock::now()) {}

SequenceBar::~SequenceBar() { Clear(); }

double SequenceBar::Seconds() const { return Since(start_); }

void SequenceBar::Update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    done = std::min(std::max<int64_t>(done, 0), total);
    const double seconds = Seconds();
    std::string tail;
    if (done > 0 && seconds > 0) {
        // The average since construction, so time spent before the first frame counts too: 30 of
        // 120 frames after 15 s is 2 frames/s, with 45 s left.
        const double perSecond = static_cast<double>(done) / seconds;
        char rate[64];
        std::snprintf(rate, sizeof rate, "  %.2f frames/s  ", perSecond);
        tail = rate + Duration(static_cast<double>(total - done) / perSecond) + " left";
    }
    Draw(stream_, "frames " + std::to_string(done) + "/" + std::to_string(total), static_cast<double>(done) / total,
         tail);
    shown_ = true;
}

void SequenceBar::Clear(const std::string& summary) {
    if (!enabled_) return;
    if (shown_ || !summary.empty()) Erase(stream_, summary);
    shown_ = false;
}

}  // namespace tressa::cli
