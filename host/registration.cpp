/*
 * Hands the effect's fixed identity to the host's registration callback; a missing callback is the
 * one case answered here, with kErrInternal.
 */
#include "registration.h"

#include "effect_identity.h"

namespace tressa::host {

HostError RegisterEffect(void* hostPointer, HostRegisterCallback callback) noexcept {
    if (callback == nullptr) return kErrInternal;
    return callback(hostPointer, kEffectName, kMatchName, kCategory, kEntryPointName,
                    static_cast<int32_t>(kEffectKind), kInterfaceMajor, kInterfaceMinor, kRegistrationReservedInfo,
                    kSupportUrl);
}

}  // namespace tressa::host
