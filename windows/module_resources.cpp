/*
 * Loads a module, copies what can be learned from it without calling its exports, and frees it.
 * ReadModuleFacts drives the work: export names and the TLS flag come from walking the PE headers
 * in memory, resources from a nested enumeration of types, names and languages whose callbacks
 * share one vector passed through the LONG_PTR parameter. Pointers into the image end with
 * FreeLibrary, so the helpers hand back copies.
 */
#include "module_resources.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace tressa::proof {
namespace {

constexpr WORD kLanguageEnUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
constexpr WORD kPropertyListId = 16000;
constexpr WORD kManifestId = 2;

std::string Narrow(const wchar_t* text) {
    // The length -1 makes the count include the terminator: "abc" gives n = 4 and a string of 3,
    // and the second call writes its final zero over the string's own. An n of 0 (failure) or 1
    // (empty text) returns an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string IdText(LPCWSTR id) {
    // A numbered id is packed into the pointer itself, so this test has to come before Narrow
    // reads through it; 24 becomes "#24".
    if (IS_INTRESOURCE(id)) return std::string(1, '#').append(std::to_string(reinterpret_cast<ULONG_PTR>(id)));
    return Narrow(id);
}

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<ResourceId>*>(param)->push_back({IdText(type), IdText(name), language});
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    // TRUE moves the walk on to the next name, whatever the inner enumeration returned.
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

bool ReadResource(HMODULE module, LPCWSTR type, LPCWSTR name, std::vector<unsigned char>& bytes) {
    HRSRC found = FindResourceExW(module, type, name, kLanguageEnUs);
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return false;
    const auto* first = static_cast<const unsigned char*>(data);
    // Copied because the locked pointer leads into the mapped module, which ReadModuleFacts frees.
    bytes.assign(first, first + size);
    return true;
}

const IMAGE_NT_HEADERS64* NtHeaders(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // Both fields sit at the same offset in 32-bit and 64-bit images, but the data directories do
    // not, so Magic has to match before a caller reads DataDirectory.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return nullptr;
    return nt;
}

std::vector<std::string> ExportedNames(HMODULE module) {
    std::vector<std::string> names;
    const IMAGE_NT_HEADERS64* nt = NtHeaders(module);
    if (nt == nullptr) return names;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    }
    // Exports by ordinal only would be invisible to the loop above.
    if (exports->NumberOfFunctions != exports->NumberOfNames) {
        // With 5 functions and 3 names the extra entry reads "2 by ordinal only"; it starts with a
        // digit, so the sort puts it ahead of names that start with a letter.
        names.push_back(std::to_string(exports->NumberOfFunctions - exports->NumberOfNames).append(" by ordinal only"));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTlsDirectory(HMODULE module) {
    const IMAGE_NT_HEADERS64* nt = NtHeaders(module);
    return nt != nullptr && nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress != 0;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring out(static_cast<std::size_t>(n - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    return out;
}

ModuleFacts ReadModuleFacts(const std::wstring& path) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        throw std::runtime_error("LoadLibraryW failed with error " + std::to_string(GetLastError()));
    }
    ModuleFacts facts;
    facts.exports = ExportedNames(module);
    facts.hasTlsDirectory = HasTlsDirectory(module);
    EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&facts.resources));
    facts.hasPropertyList = ReadResource(module, L"PIPL", MAKEINTRESOURCEW(kPropertyListId), facts.propertyList);
    facts.hasManifest = ReadResource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(kManifestId), facts.manifest);
    FreeLibrary(module);
    return facts;
}

}  // namespace tressa::proof
