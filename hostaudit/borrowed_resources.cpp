/*
 * Keeps the ledger of checked-out records, live worlds and suite holds, and hashes pixels to show
 * whether a module wrote to a layer it was lent. An image is cut into bands of rows that are
 * hashed independently, so threads can share the work, then folded in band order, so the sum does
 * not depend on who hashed what. A layer's sum is compared at check-in, or by AuditUnreturned if
 * it never came back. The ledger methods here take no lock, so changes to it must not overlap.
 */
#include "borrowed_resources.h"

#include <algorithm>
#include <cstring>


namespace tressa::hostaudit::detail {

namespace {

// Being odd makes the multiplication reversible modulo 2^64; with an even factor two states could
// give the same product, and Step would no longer be a bijection.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;  // odd, with its bits spread
constexpr int32_t kBandRows = 32;  // rows hashed together: the share one thread takes at a time

// A bijection of the state for every word: a change confined to one word always shows.
inline uint64_t Step(uint64_t h, uint64_t word) {
    h = (h ^ word) * kMultiplier;
    // A product carries changes only towards higher bits; the shift brings them back down, and
    // this step is reversible too.
    return h ^ (h >> 29);
}

// Counts the pixels alone, not the padding up to the next row: a width of 100 gives 800 bytes at
// 16 bits and 400 otherwise.
size_t PixelRowBytes(const ImageWorld& image) {
    return static_cast<size_t>(image.width) * ((image.worldFlags & kWorldFlag16Bit) ? 8 : 4);
}

}  // namespace

int32_t ChecksumBands(const ImageWorld& image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return 0;
    // Rounds up, so 32 rows make one band and 33 make two.
    return (image.height + kBandRows - 1) / kBandRows;
}

uint64_t BandChecksum(const ImageWorld& image, int32_t band) {
    const size_t rowBytes = PixelRowBytes(image);
    // The last band may be short: with 70 rows, band 2 covers rows 64 to 69.
    const int32_t first = band * kBandRows, end = std::min(image.height, first + kBandRows);
    // Eight chains in locals: the compiler keeps them in registers.
    uint64_t l0 = 1, l1 = 2, l2 = 3, l3 = 4, l4 = 5, l5 = 6, l6 = 7, l7 = 8;
    const auto load = [](const unsigned char* p) {
        uint64_t word;
        // Copied rather than read through a cast pointer, since a row need not be aligned for
        // 8-byte words.
        std::memcpy(&word, p, 8);
        return word;
    };
    for (int32_t y = first; y < end; ++y) {
        // Widened before multiplying, so the offset of a late row in a large image does not
        // overflow 32 bits.
        const auto* row = static_cast<const unsigned char*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.rowBytes;
        size_t x = 0;
        for (; x + 64 <= rowBytes; x += 64) {
            l0 = Step(l0, load(row + x));
            l1 = Step(l1, load(row + x + 8));
            l2 = Step(l2, load(row + x + 16));
            l3 = Step(l3, load(row + x + 24));
            l4 = Step(l4, load(row + x + 32));
            l5 = Step(l5, load(row + x + 40));
            l6 = Step(l6, load(row + x + 48));
            l7 = Step(l7, load(row + x + 56));
        }
        // The rest of the row, a word at a time into the first chain (rows are whole pixels: 4 bytes).
        for (; x < rowBytes; x += 8) {
            // Starts at zero because the last word may be filled only in part. A row of 76 bytes
            // takes one pass of 64, a word of 8, then 4 bytes with the rest zero, and nothing past
            // the row is read.
            uint64_t word = 0;
            std::memcpy(&word, row + x, std::min<size_t>(8, rowBytes - x));
            l0 = Step(l0, word);
        }
    }
    // Seeding with the band number gives bands of identical pixels different sums.
    uint64_t h = static_cast<uint64_t>(band);
    for (const uint64_t l : {l0, l1, l2, l3, l4, l5, l6, l7}) h = Step(h, l);
    return h;
}

uint64_t CombineChecksums(const std::vector<uint64_t>& bands) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (const uint64_t b : bands) h = Step(h, b);
    return h;
}

uint64_t PixelChecksum(const ImageWorld& image) {
    std::vector<uint64_t> bands(static_cast<size_t>(ChecksumBands(image)));
    for (size_t b = 0; b < bands.size(); ++b) bands[b] = BandChecksum(image, static_cast<int32_t>(b));
    return CombineChecksums(bands);
}

// Gives the same value as the version above. Each band writes only its own element, so no lock is
// needed, but `share` must not return before every band is done.
uint64_t PixelChecksum(const ImageWorld& image, const modulehost::ShareWork& share) {
    if (!share) return PixelChecksum(image);
    std::vector<uint64_t> bands(static_cast<size_t>(ChecksumBands(image)));
    share(static_cast<int32_t>(bands.size()),
          [&](int32_t band) { bands[static_cast<size_t>(band)] = BandChecksum(image, band); });
    return CombineChecksums(bands);
}

bool BorrowedResources::IsCheckedOut(const host::HostParamDef* record) const {
    for (const CheckedOutRecord& c : checkouts_)
        if (c.record == record) return true;
    return false;
}

std::optional<int32_t> BorrowedResources::CheckIn(const host::HostParamDef* record, Audit& audit) {
    for (auto it = checkouts_.begin(); it != checkouts_.end(); ++it) {
        if (it->record == record) {
            // Copied out because the erase below destroys the entry.
            const int32_t index = it->index;
            if (Sum(it->layer) != it->checksum) {
                audit.problems.push_back("the layer of parameter " + std::to_string(index) +
                                         " was written while checked out");
            }
            checkouts_.erase(it);
            return index;
        }
    }
    return std::nullopt;
}

void BorrowedResources::RemoveWorld(uint64_t serial) {
    for (auto it = worlds_.begin(); it != worlds_.end(); ++it) {
        if (it->serial == serial) {
            worlds_.erase(it);
            return;
        }
    }
}

// Name and version together identify a hold, so two versions of one suite are counted apart.
SuiteHold* BorrowedResources::FindHold(const std::string& name, int32_t version) {
    for (SuiteHold& h : suites_)
        if (h.name == name && h.version == version) return &h;
    return nullptr;
}

const SuiteHold* BorrowedResources::FindHold(const std::string& name, int32_t version) const {
    return const_cast<BorrowedResources*>(this)->FindHold(name, version);
}

// An entry outlives its release, so acquiring, releasing and acquiring again leaves `held` at 1
// but `acquisitions` at 2.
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
    // Keeps the count from going below zero; the caller learns from false that nothing was held.
    if (h == nullptr || h->held <= 0) return false;
    --h->held;
    return true;
}

bool BorrowedResources::Holds(const std::string& name, int32_t version) const {
    const SuiteHold* h = FindHold(name, version);
    return h != nullptr && h->held > 0;
}

void BorrowedResources::AuditUnreturned(Audit& audit) const {
    std::vector<std::string>& problems = audit.problems;
    for (const CheckedOutRecord& c : checkouts_) {
        problems.push_back("parameter " + std::to_string(c.index) + " checked out and never checked in");
        // These layers never passed through CheckIn, so this is their only comparison.
        if (Sum(c.layer) != c.checksum)
            problems.push_back("the layer of parameter " + std::to_string(c.index) + " was written while checked out");
    }
    for (const LiveWorld& w : worlds_)
        problems.push_back("world " + std::to_string(w.width) + "x" + std::to_string(w.height) + " created at call " +
                           std::to_string(w.createdAtCall + 1) + " never disposed");
    for (const SuiteHold& h : suites_)
        if (h.held > 0)
            problems.push_back("suite \"" + h.name + "\" v" + std::to_string(h.version) +
                               " acquired and never released");
}

}  // namespace tressa::hostaudit::detail
