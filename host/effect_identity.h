// Who the effect says it is. The registration call, the property list resource, Global Setup and
// About all read these, so the host is told the same facts in every place.
#pragma once

#include <cstdint>
#include <string_view>

#include "host_api.h"

namespace tressa::host {

// A four-character code as the host reads it: first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr const char* kEffectName = "Tressa";
// Projects find the effect by its match name: never change it.
inline constexpr const char* kMatchName = "Tressa";
inline constexpr const char* kCategory = "$$$/MediaCore/FiltersAndEffects/Category/Simulation=Simulation";
inline constexpr const char* kEntryPointName = "MainEntry";
inline constexpr const char* kSupportUrl = "https://helpx.adobe.com/after-effects/using/vantor-plugins.html";
static_assert(std::string_view(kSupportUrl).size() == 63, "the property list is laid out for a 63-character address");

inline constexpr uint32_t kEffectKind = FourCharCode("eFKT");  // an effect of the host
static_assert(kEffectKind == 1699105620u);
inline constexpr int32_t kInterfaceMajor = 13;  // host interface version built for
inline constexpr int32_t kInterfaceMinor = 28;
inline constexpr int32_t kRegistrationReservedInfo = 8;  // the registration call's value; the list holds 0

// Version 1.7, patch 0, release stage, build 0, packed as the host packs versions: bits 19-21
// version, 15-18 subversion, 11-14 patch, 9-10 stage (3 = release), 0-8 build.
inline constexpr int32_t kMajorVersion = 1;
inline constexpr int32_t kMinorVersion = 7;
inline constexpr uint32_t PackVersion(uint32_t version, uint32_t subversion, uint32_t patch, uint32_t stage,
                                      uint32_t build) {
    return (version << 19) | (subversion << 15) | (patch << 11) | (stage << 9) | build;
}
inline constexpr uint32_t kEffectVersion = PackVersion(kMajorVersion, kMinorVersion, 0, 3, 0);
static_assert(kEffectVersion == 755200u);

// The global flags of Global Setup, repeated in the property list.
inline constexpr int32_t kGlobalFlags = kOutFlagDeepColor;         // bit 25: 16 bits per channel as well as 8
inline constexpr int32_t kGlobalFlags2 = kOutFlag2ThreadedRender;  // bit 27: frames may render on several threads
static_assert(kGlobalFlags == 0x2000000 && kGlobalFlags2 == 0x8000000);

// About.
inline constexpr const char* kAboutFormat = "%s\r%s, v%d.%d  (%s)\r%s%s";
inline constexpr const char* kProductBanner = "Kelvane 1.9.1";
inline constexpr const char* kPlatformLabel = "Win x64";
inline constexpr const char* kAboutDescription =
    "Copyright 2026 The Tressa developers.\r\r"
    "Grows lit, anti-aliased hair strands from the opaque parts of a layer.";

}  // namespace tressa::host
