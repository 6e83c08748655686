// The records, callbacks and suites of the compositing host that this effect uses, declared from
// what the effect needs of them. Layouts are ours; only the sizes of the parameter record (176)
// and the image record (120) are fixed, because hosts and projects exchange them whole.
#pragma once

#include <cstdint>

namespace tressa::host {

using HostError = int32_t;  // the host's error-code type; thrown by value by the wrappers

inline constexpr HostError kErrNone = 0;
inline constexpr HostError kErrOutOfMemory = 4;
inline constexpr HostError kErrInternal = 516;  // also: a suite that is missing

// Hosts are 64-bit. The page's 32-bit module fills and reads parameter records only in its own
// memory (to declare its parameters to the preset reader), so the fixed sizes bind 64-bit builds.
inline constexpr bool kHostLayout = sizeof(void*) == 8;

enum Command : int32_t {
    kCmdAbout = 0,
    kCmdGlobalSetup = 1,
    kCmdParamsSetup = 4,
    kCmdRender = 11,
};

inline constexpr int32_t kOutFlagDeepColor = 0x2000000;        // flags: 16 bits per channel
inline constexpr int32_t kOutFlag2ThreadedRender = 0x8000000;  // flags 2: frames on several threads
inline constexpr int32_t kPixelFormatArgb32 = 0x62677261;      // bytes in memory spell "argb"
inline constexpr int32_t kWorldFlagDeep = 1;                   // image has 16 bits per channel

struct HostRational {
    int32_t num;
    uint32_t den;
};

struct HostRect {
    int32_t left, top, right, bottom;
};

// An image of the host.
struct HostWorld {
    int32_t worldFlags;
    int32_t reserved0;
    void* data;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    HostRect extent;
    HostRational pixelAspect;
    uint8_t reserved[120 - 56];
};
static_assert(!kHostLayout || sizeof(HostWorld) == 120);

// A parameter definition: declared at Params Setup, handed back filled at check-out.
struct HostSliderDef {
    int32_t value;
    int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
    int16_t precision;
    uint16_t displayFlags;
    char valueText[32];
    char valueTextAlt[32];
};
struct HostAngleDef {
    int32_t value;
    int32_t defaultValue;
};
struct HostCheckboxDef {
    int32_t value;
    uint8_t defaultValue;
    const char* text;
};
struct HostColorDef {
    uint8_t value[4];         // alpha, red, green, blue
    uint8_t defaultValue[4];
};
struct HostPopupDef {
    int32_t value;
    int16_t choiceCount;
    int16_t defaultValue;
    const char* choices;      // separated by '|'
};
struct HostLayerDef {
    HostWorld image;          // pixels of the checked-out layer; null data when no layer is chosen
    int32_t defaultLayer;     // -1: the layer the effect is applied to
};

struct HostParamDef {
    int32_t id;
    int32_t type;
    char name[32];
    int32_t flags;
    int32_t reserved0;
    union {
        HostSliderDef slider;
        HostAngleDef angle;
        HostCheckboxDef checkbox;
        HostColorDef color;
        HostPopupDef popup;
        HostLayerDef layer;
        uint8_t raw[128];
    } u;
};
static_assert(!kHostLayout || sizeof(HostParamDef) == 176);

struct HostInteractCallbacks {
    HostError (*addParam)(void* effectRef, int32_t index, HostParamDef* def);
    HostError (*checkoutParam)(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                               HostParamDef* def);
    HostError (*checkinParam)(void* effectRef, HostParamDef* def);
    HostError (*progress)(void* effectRef, int32_t current, int32_t total);
};

struct HostAnsiCallbacks {
    int32_t (*sprintf)(char* buffer, const char* format, ...);
    double (*sin)(double);
    double (*cos)(double);
    double (*sqrt)(double);
    double (*pow)(double, double);
};

struct HostUtilCallbacks {
    HostError (*copy)(void* effectRef, HostWorld* source, HostWorld* destination, const HostRect* sourceRect,
                      const HostRect* destinationRect);
    HostAnsiCallbacks ansi;
};

struct HostBasicSuite {
    HostError (*acquireSuite)(const char* name, int32_t version, const void** suite);
    HostError (*releaseSuite)(const char* name, int32_t version);
};

inline constexpr const char* kWorldSuiteName = "PF World Suite";
inline constexpr int32_t kWorldSuiteVersion = 2;

struct HostWorldSuite2 {
    HostError (*createWorld)(void* effectRef, int32_t width, int32_t height, uint8_t clear, int32_t pixelFormat,
                             HostWorld* world);
    HostError (*disposeWorld)(void* effectRef, HostWorld* world);
};

// Offered only by our own hosts: how many threads one frame may use, the calling thread included.
// A host without it (the compositing host) renders several frames at once on threads of its own.
inline constexpr const char* kRenderThreadsSuiteName = "Tressa Render Threads Suite";
inline constexpr int32_t kRenderThreadsSuiteVersion = 1;

struct HostRenderThreadsSuite1 {
    int32_t (*threadsForRender)(void* effectRef);
};

// Version 2, under the same name, asked for first: version 1's function, the host's promises, and
// threads of its own that it keeps between frames. A host of version 1 only still works; so does a
// module that asks for version 1 only.
inline constexpr int32_t kRenderThreadsSuiteVersion2 = 2;
inline constexpr uint32_t kRenderFlagMathAnyThread = 1u;  // the math callbacks may be called on any thread

struct HostRenderThreadsSuite2 {
    int32_t (*threadsForRender)(void* effectRef);
    uint32_t (*renderFlags)(void* effectRef);  // kRenderFlag... bits
    // Runs body(context, i) for i in [0, count), each on a thread of the host's, and returns at
    // once; non-zero when it cannot, and then no body runs. One start at a time per render.
    HostError (*startWorkers)(void* effectRef, int32_t count, void (*body)(void* context, int32_t index),
                              void* context);
    // Waits until every body of the last start has returned.
    HostError (*joinWorkers)(void* effectRef);
};

struct HostInData {
    void* effectRef;
    const HostInteractCallbacks* interact;
    const HostUtilCallbacks* utils;
    int32_t currentTime;
    int32_t timeStep;
    uint32_t timeScale;
    HostRational downsampleX;
    HostRational downsampleY;
    HostRational pixelAspect;
    int32_t quality;          // not read: every quality gives the same pixels
    const HostBasicSuite* basicSuite;
};

struct HostOutData {
    uint32_t version;
    int32_t paramCount;
    int32_t flags;
    int32_t flags2;
    char message[256];
};

using HostRegisterCallback = HostError (*)(void* hostPointer, const char* name, const char* matchName,
                                           const char* category, const char* entryPointName, int32_t kind,
                                           int32_t interfaceMajor, int32_t interfaceMinor, int32_t reservedInfo,
                                           const char* supportUrl);

using MainEntryFunction = HostError (*)(int32_t command, HostInData* in, HostOutData* out, HostParamDef* params[],
                                        HostWorld* output, void* extra);
using PluginDataEntryFunction = HostError (*)(void* hostPointer, HostRegisterCallback callback, void* basicSuite,
                                              const char* hostName, const char* hostVersion);

}  // namespace tressa::host
