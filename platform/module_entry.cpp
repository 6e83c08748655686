// The module's load-time entry on Windows. The module keeps no per-thread state, so it asks not to
// be told of threads starting and ending; nothing else happens at load or unload.
#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Only an optimisation: a failure (e.g. a statically linked runtime that wants the
        // notifications) changes nothing the module relies on.
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
#endif
