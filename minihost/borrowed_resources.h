// The audit of borrowed resources: what one command took from our host and has not given back.
// Whatever is still out when the command returns is an audit problem.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "minihost.h"

namespace tressa::minihost::detail {

// A world the World Suite handed out, with the bytes it owns. Its serial sits in the record's
// reserved bytes, so a dispose can be matched to its creation even when the pixel pointer is null.
struct LiveWorld {
    uint64_t serial;
    std::vector<unsigned char> bytes;
    void* data;                // bytes.data(), or null for a world made without pixels
    int32_t width, height;
    size_t createdAtCall;      // 0-based position in the command's call log
};

struct SuiteHold {
    std::string name;
    int32_t version;
    int32_t held;          // acquisitions not yet released
    int32_t acquisitions;  // in this command
};

class RenderSession;

// A checksum of an image's pixels (each row's pixel bytes, not its padding): what a module
// must not write is summed before it is lent and again when it comes back. A change of any one
// 8-byte word always changes it. Bands of rows are summed apart and then combined, so threads
// may share the work without changing the value.
int32_t ChecksumBands(const ImageWorld& image);
uint64_t BandChecksum(const ImageWorld& image, int32_t band);
uint64_t CombineChecksums(const std::vector<uint64_t>& bands);
uint64_t PixelChecksum(const ImageWorld& image);
// The same value, the bands shared with up to threads - 1 of the session's threads when it has
// them idle.
uint64_t PixelChecksum(const ImageWorld& image, RenderSession* session, int32_t threads);

class BorrowedResources {
public:
    // Lent layers are summed on the session's threads from now on.
    void SumOn(RenderSession* session, int32_t threads) {
        session_ = session;
        threads_ = threads;
    }
    // `layer`: the image handed out in the record, summed now and again at its check-in.
    void CheckOut(const host::HostParamDef* record, int32_t index, const ImageWorld& layer = {}) {
        checkouts_.push_back({record, index, layer, Sum(layer)});
    }
    bool IsCheckedOut(const host::HostParamDef* record) const;
    // Takes the record back; the parameter index it was checked out for, if it was. A layer the
    // module wrote into while it held it is a problem.
    std::optional<int32_t> CheckIn(const host::HostParamDef* record, Audit& audit);

    uint64_t NextWorldSerial() { return nextWorldSerial_++; }
    void AddWorld(LiveWorld world) { worlds_.push_back(std::move(world)); }
    // Frees the world created with this serial and pixel pointer; false when there is none. With
    // `keep`, its bytes go there instead of being freed.
    bool RemoveWorld(uint64_t serial, const void* data, std::vector<unsigned char>* keep = nullptr);
    size_t LiveWorldCount() const { return worlds_.size(); }

    // Counts one acquisition of the suite; the hold after it.
    const SuiteHold& Acquire(const std::string& name, int32_t version);
    // Counts one release; false (and nothing changed) when the suite is not held.
    bool Release(const std::string& name, int32_t version);
    bool Holds(const std::string& name, int32_t version) const;
    bool HoldsWorldSuite() const { return Holds(host::kWorldSuiteName, host::kWorldSuiteVersion); }

    // One problem for each resource still out: check-outs, then worlds, then suites.
    void AuditUnreturned(Audit& audit) const;

private:
    struct CheckedOutRecord {
        const host::HostParamDef* record;
        int32_t index;
        ImageWorld layer;
        uint64_t checksum;
    };
    uint64_t Sum(const ImageWorld& layer) const { return PixelChecksum(layer, session_, threads_); }
    SuiteHold* FindHold(const std::string& name, int32_t version);
    const SuiteHold* FindHold(const std::string& name, int32_t version) const;

    std::vector<CheckedOutRecord> checkouts_;
    std::list<LiveWorld> worlds_;  // in creation order
    uint64_t nextWorldSerial_ = 1;
    std::vector<SuiteHold> suites_;
    RenderSession* session_ = nullptr;
    int32_t threads_ = 1;
};

}  // namespace tressa::minihost::detail
