/*
 * Keeps the books on what has been lent out: parameter layers checked out, image worlds created
 * and suites acquired. Returning a layer or a world removes its record, while a suite's record
 * stays and only its count falls. A layer's pixels are compared with the checksum in its record,
 * on return or in the final audit, to find writes made while it was out. AuditUnreturned belongs
 * at the end, since it reports whatever is still held at that moment.
 */
#include "borrowed_resources.h"

#include <cstring>

namespace tressa::minihost::detail {

// Hashes the visible pixels row by row; an image without pixels or with an empty side gives 0.
uint64_t PixelChecksum(const ImageWorld& image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return 0;
    // A pixel is 8 bytes at 16 bits a channel, otherwise 4. This is the width in use, not the
    // stride, so padding at a row's end does not affect the sum.
    const size_t rowBytes = static_cast<size_t>(image.width) * ((image.worldFlags & kWorldFlag16Bit) ? 8 : 4);
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (int32_t y = 0; y < image.height; ++y) {
        const auto* row = static_cast<const unsigned char*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.rowBytes;
        size_t x = 0;
        // Whole 8-byte words first, then single bytes: a row of 3 pixels at 4 bytes is one word
        // and 4 bytes. memcpy avoids an unaligned read.
        for (; x + 8 <= rowBytes; x += 8) {
            uint64_t word;
            std::memcpy(&word, row + x, 8);
            h = (h ^ word) * 0x100000001B3u;
            // Multiplying carries changes only upward; the shift brings the high bits back down.
            h ^= h >> 29;
        }
        for (; x < rowBytes; ++x) h = (h ^ row[x]) * 0x100000001B3u;
    }
    return h;
}

bool BorrowedResources::IsCheckedOut(const host::HostParamDef* record) const {
    for (const CheckedOutRecord& c : checkouts_)
        if (c.record == record) return true;
    return false;
}

// Returns the parameter's index, or nothing if the record is not checked out. A changed layer is
// reported but still counts as returned. If a record is out more than once, one checkout is closed
// per call.
std::optional<int32_t> BorrowedResources::CheckIn(const host::HostParamDef* record, Audit& audit) {
    for (auto it = checkouts_.begin(); it != checkouts_.end(); ++it) {
        if (it->record == record) {
            const int32_t index = it->index;
            if (PixelChecksum(it->layer) != it->checksum) {
                audit.problems.push_back("the layer of parameter " + std::to_string(index) +
                                         " was written while checked out");
            }
            checkouts_.erase(it);
            return index;
        }
    }
    return std::nullopt;
}

// Serial and data pointer must both match. The pixel bytes are moved to `keep` before the record
// goes; if the world has none, `keep` is left as it was.
bool BorrowedResources::RemoveWorld(uint64_t serial, const void* data, std::vector<unsigned char>* keep) {
    for (auto it = worlds_.begin(); it != worlds_.end(); ++it) {
        if (it->serial == serial && it->data == data) {
            if (keep != nullptr && !it->bytes.empty()) *keep = std::move(it->bytes);
            worlds_.erase(it);
            return true;
        }
    }
    return false;
}

SuiteHold* BorrowedResources::FindHold(const std::string& name, int32_t version) {
    for (SuiteHold& h : suites_)
        if (h.name == name && h.version == version) return &h;
    return nullptr;
}

const SuiteHold* BorrowedResources::FindHold(const std::string& name, int32_t version) const {
    // The cast lets both overloads share one search, which changes nothing.
    return const_cast<BorrowedResources*>(this)->FindHold(name, version);
}

// Name and version together identify a suite. After two acquisitions and one release, `held` is 1
// and `acquisitions` still 2.
const SuiteHold& BorrowedResources::Acquire(const std::string& name, int32_t version) {
    SuiteHold* h = FindHold(name, version);
    if (h == nullptr) {
        suites_.push_back({name, version, 0, 0});
        h = &suites_.back();
    }
    ++h->held;
    ++h->acquisitions;
    return *h;
}

bool BorrowedResources::Release(const std::string& name, int32_t version) {
    SuiteHold* h = FindHold(name, version);
    // A release without a matching acquisition is refused, so the count never falls below zero
    // here.
    if (h == nullptr || h->held <= 0) return false;
    --h->held;
    return true;
}

bool BorrowedResources::Holds(const std::string& name, int32_t version) const {
    const SuiteHold* h = FindHold(name, version);
    return h != nullptr && h->held > 0;
}

// Only adds to the problems and returns nothing to its owner, so a second call would report the
// same again.
void BorrowedResources::AuditUnreturned(Audit& audit) const {
    std::vector<std::string>& problems = audit.problems;
    for (const CheckedOutRecord& c : checkouts_) {
        problems.push_back("parameter " + std::to_string(c.index) + " checked out and never checked in");
        if (PixelChecksum(c.layer) != c.checksum)
            problems.push_back("the layer of parameter " + std::to_string(c.index) + " was written while checked out");
    }
    // The stored call number counts from 0 and the message from 1.
    for (const LiveWorld& w : worlds_)
        problems.push_back("world " + std::to_string(w.width) + "x" + std::to_string(w.height) + " created at call " +
                           std::to_string(w.createdAtCall + 1) + " never disposed");
    for (const SuiteHold& h : suites_)
        if (h.held > 0)
            problems.push_back("suite \"" + h.name + "\" v" + std::to_string(h.version) +
                               " acquired and never released");
}

}  // namespace tressa::minihost::detail
