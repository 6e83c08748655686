// The record of a command's callback calls, as text for failure messages.
#include <sstream>
#include <string>

#include "audited_command.h"
#include "hostaudit.h"

namespace tressa::hostaudit {

// The returned names are string literals, so a caller may keep the pointer and frees nothing.
const char* CallKindName(CallKind kind) {
    switch (kind) {
        case CallKind::Register: return "register";
        case CallKind::AddParam: return "add-param";
        case CallKind::CheckoutParam: return "check-out";
        case CallKind::CheckinParam: return "check-in";
        case CallKind::Progress: return "progress";
        case CallKind::Copy: return "copy";
        case CallKind::Sprintf: return "sprintf";
        case CallKind::AcquireSuite: return "acquire-suite";
        case CallKind::ReleaseSuite: return "release-suite";
        case CallKind::CreateWorld: return "create-world";
        case CallKind::DisposeWorld: return "dispose-world";
        case CallKind::RenderThreads: return "render-threads";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    return "?";
}

// Code and verdict are joined without a separator, so any spacing between them has to come from
// AuditVerdict's text.
std::string CommandResult::Summary() const {
    return "result " + std::to_string(code) + detail::AuditVerdict(audit);
}

// Writes the calls in recorded order, then the audit problems. A progress call with current 3,
// total 10 and result 0 becomes "progress(3/10) -> 0".
std::string CommandResult::CallLog() const {
    std::ostringstream out;
    for (const CallRecord& c : calls) {
        out << CallKindName(c.kind);
        // Each kind prints only its own fields of the shared record.
        switch (c.kind) {
            case CallKind::AddParam: out << '(' << c.index << ", \"" << c.text << "\")"; break;
            case CallKind::CheckoutParam:
                out << '(' << c.index << ", t=" << c.time << '/' << c.timeStep << '/' << c.timeScale << ')';
                break;
            case CallKind::CheckinParam: out << '(' << c.index << ')'; break;
            case CallKind::Progress: out << '(' << c.current << '/' << c.total << ')'; break;
            case CallKind::Copy:
                out << '(' << c.sourceWidth << 'x' << c.sourceHeight << " -> " << c.width << 'x' << c.height << ')';
                break;
            case CallKind::CreateWorld: out << '(' << c.width << 'x' << c.height << ')'; break;
            case CallKind::AcquireSuite:
            case CallKind::ReleaseSuite: out << "(\"" << c.text << "\", " << c.version << ')'; break;
            case CallKind::Sprintf: out << "(\"" << c.text << "\")"; break;
            // Register, dispose-world and render-threads show just their name and result.
            default: break;
        }
        // The mark tells a code planned as a fault from one the callback itself gave.
        out << " -> " << c.result << (c.injected ? " [injected]" : "") << '\n';
    }
    // Problems belong to the whole command rather than to one call, hence their own prefixed lines
    // at the end.
    for (const std::string& p : audit.problems) out << "audit: " << p << '\n';
    return out.str();
}

int32_t CommandResult::Count(CallKind kind) const {
    int32_t n = 0;
    // The comparison adds 1 or 0; injected calls count too.
    for (const CallRecord& c : calls) n += c.kind == kind;
    return n;
}

}  // namespace tressa::hostaudit
