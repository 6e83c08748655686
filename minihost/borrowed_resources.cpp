#include "borrowed_resources.h"

namespace tressa::minihost::detail {

bool BorrowedResources::IsCheckedOut(const host::HostParamDef* record) const {
    for (const CheckedOutRecord& c : checkouts_)
        if (c.record == record) return true;
    return false;
}

std::optional<int32_t> BorrowedResources::CheckIn(const host::HostParamDef* record) {
    for (auto it = checkouts_.begin(); it != checkouts_.end(); ++it) {
        if (it->record == record) {
            const int32_t index = it->index;
            checkouts_.erase(it);
            return index;
        }
    }
    return std::nullopt;
}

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
    return const_cast<BorrowedResources*>(this)->FindHold(name, version);
}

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
    for (const CheckedOutRecord& c : checkouts_)
        problems.push_back("parameter " + std::to_string(c.index) + " checked out and never checked in");
    for (const LiveWorld& w : worlds_)
        problems.push_back("world " + std::to_string(w.width) + "x" + std::to_string(w.height) + " created at call " +
                           std::to_string(w.createdAtCall + 1) + " never disposed");
    for (const SuiteHold& h : suites_)
        if (h.held > 0)
            problems.push_back("suite \"" + h.name + "\" v" + std::to_string(h.version) +
                               " acquired and never released");
}

}  // namespace tressa::minihost::detail
