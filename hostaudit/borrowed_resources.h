// The audit of borrowed resources: what one command took from our host and has not given back.
// Whatever is still out when the command returns is an audit problem.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "hostaudit.h"

namespace tressa::hostaudit::detail {

// A world the World Suite handed out and the module has not disposed, by the host's serial.
struct LiveWorld {
    uint64_t serial;
    int32_t width, height;
    size_t createdAtCall;      // 0-based position in the command's call log
};

struct SuiteHold {
    std::string name;
    int32_t version;
    int32_t held;          // acquisitions not yet released
    int32_t acquisitions;  // in this command
};

// A checksum of an image's pixels (each row's pixel bytes, not its padding): what a module
// must not write is summed before it is lent and again when it comes back. A change of any one
// 8-byte word always changes it. Bands of rows are summed apart and then combined, so threads
// may share the work without changing the value.
int32_t ChecksumBands(const ImageWorld& image);
uint64_t BandChecksum(const ImageWorld& image, int32_t band);
uint64_t CombineChecksums(const std::vector<uint64_t>& bands);
uint64_t PixelChecksum(const ImageWorld& image);
// The same value, the bands shared out by `share` when it is set.
uint64_t PixelChecksum(const ImageWorld& image, const modulehost::ShareWork& share);

class BorrowedResources {
public:
    // Lent layers are summed with this from now on; unset: on the calling thread alone. With
    // `summed` false, no layer is summed at all.
    void SumOn(modulehost::ShareWork share, bool summed = true) {
        share_ = std::move(share);
        summed_ = summed;
    }
    // `layer`: the image handed out in the record, summed now and again at its check-in.
    void CheckOut(const host::HostParamDef* record, int32_t index, const ImageWorld& layer = {}) {
        checkouts_.push_back({record, index, layer, Sum(layer)});
    }
    bool IsCheckedOut(const host::HostParamDef* record) const;
    // Takes the record back; the parameter index it was checked out for, if it was. A layer the
    // module wrote into while it held it is a problem.
    std::optional<int32_t> CheckIn(const host::HostParamDef* record, Audit& audit);

    void AddWorld(LiveWorld world) { worlds_.push_back(world); }
    void RemoveWorld(uint64_t serial);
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
    uint64_t Sum(const ImageWorld& layer) const { return summed_ ? PixelChecksum(layer, share_) : 0; }
    SuiteHold* FindHold(const std::string& name, int32_t version);
    const SuiteHold* FindHold(const std::string& name, int32_t version) const;

    std::vector<CheckedOutRecord> checkouts_;
    std::list<LiveWorld> worlds_;  // in creation order
    std::vector<SuiteHold> suites_;
    modulehost::ShareWork share_;
    bool summed_ = true;
};

}  // namespace tressa::hostaudit::detail
