// The property list resource, field by field, and its agreement with Global Setup and the
// registration call.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "effect_identity.h"
#include "main_entry.h"
#include "property_list.h"
#include "registration.h"

namespace tressa::host {
namespace {

// Reads a little-endian number: the bytes 00 86 0B 00 give 0x000B8600. The access through at()
// throws when the list is too short, which fails the test. The bytes are widened to unsigned
// before the shift so that a high top byte does not reach the sign bit of an int.
uint32_t Read32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}
uint16_t Read16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
// Unlike the readers above, this has no bounds check, so at + n must not go past the end of the
// list.
std::string Text(const std::vector<uint8_t>& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Takes ints so that values such as 0x86 can be written without a cast, and keeps zero bytes, at
// which a string built from a literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}
// A length byte, the text, then the given number of zeros. The length byte counts the text alone:
// Tressa becomes a 6, six letters and one zero, 8 bytes in all.
std::string Pascal(const std::string& text, std::size_t zeros) {
    return std::string(1, static_cast<char>(text.size())) + text + std::string(zeros, '\0');
}

struct ExpectedProperty {
    const char* name;
    // The four characters in the order they are stored, which is the reverse of how the key reads:
    // kind is stored as dnik.
    const char* storedKey;
    uint32_t length;
    std::string data;       // exactly `length` bytes, except the info flags
    // Found by adding up what comes before: kind starts at 10 and takes 16 + 4 bytes, so name
    // starts at 30, and 16 + 8 more put category at 54. Changing the length of one property moves
    // the offsets of those after it.
    std::size_t offset;     // of the property's vendor code in the list
};
void PrintTo(const ExpectedProperty& c, std::ostream* os) { *os << c.name; }

// This text has 63 characters. With its length byte it fills 64 bytes exactly, so its property
// needs no padding zeros.
const std::string kUrl = "https://helpx.adobe.com/after-effects/using/vantor-plugins.html";
const std::string kCategoryText = "$$$/MediaCore/FiltersAndEffects/Category/Simulation=Simulation";

// Offsets: 10 header bytes, then 16 bytes and the data for each property.
const std::vector<ExpectedProperty> kExpected = {
    {"kind", "dnik", 4, "TKFe", 10},
    {"name", "eman", 8, Pascal("Tressa", 1), 30},
    {"category", "gtac", 64, Pascal(kCategoryText, 1), 54},
    {"entry_point", "4668", 12, std::string("MainEntry") + std::string(3, '\0'), 134},
    {"list_version", "RVPe", 4, Bytes({2, 0, 0, 0}), 162},
    {"interface_version", "RVSe", 4, Bytes({13, 0, 28, 0}), 182},
    {"effect_version", "REVe", 4, Bytes({0x00, 0x86, 0x0B, 0x00}), 202},
    {"info_flags", "FNIe", 2, Bytes({0, 0}), 222},
    {"global_flags", "OLGe", 4, Bytes({0, 0, 0, 2}), 242},
    {"global_flags2", "2LGe", 4, Bytes({0, 0, 0, 8}), 262},
    {"match_name", "ANMe", 8, Pascal("Tressa", 1), 282},
    {"reserved_info", "LFea", 4, Bytes({0, 0, 0, 0}), 306},
    {"support_address", "LRUe", 64, Pascal(kUrl, 0), 326},
};

// The header is a 2-byte and two 4-byte numbers, the last of them the count of properties. The
// size follows from the last property: 326 + 16 + 64 = 406.
TEST(PropertyListTest, HeaderAndSize) {
    const std::vector<uint8_t> list = BuildPropertyList();
    EXPECT_EQ(list.size(), 406u);
    EXPECT_EQ(Read16(list, 0), 1);   // reserved
    EXPECT_EQ(Read32(list, 2), 0u);  // list version
    EXPECT_EQ(Read32(list, 6), 13u);
}

class PropertyTest : public ::testing::TestWithParam<ExpectedProperty> {};

// Checks the fixed 16 bytes in front of the data, four fields of 4 bytes: vendor code, key, id and
// length. The data follows directly.
TEST_P(PropertyTest, StoredAsLaidOut) {
    const ExpectedProperty& p = GetParam();
    const std::vector<uint8_t> list = BuildPropertyList();
    EXPECT_EQ(Text(list, p.offset, 4), "MIB8");
    EXPECT_EQ(Text(list, p.offset + 4, 4), p.storedKey);
    EXPECT_EQ(Read32(list, p.offset + 8), 0u) << "property id";
    EXPECT_EQ(Read32(list, p.offset + 12), p.length);
    EXPECT_EQ(Text(list, p.offset + 16, p.data.size()), p.data);
}

INSTANTIATE_TEST_SUITE_P(Properties, PropertyTest, ::testing::ValuesIn(kExpected),
                         test::NameOf());

// The info flags give their length as 2 but take up 4 bytes. A reader that trusts the length alone
// would look for the next property at 240, while it starts at 242.
TEST(PropertyListTest, InfoFlagsAreFollowedByTwoUncountedZeros) {
    const std::vector<uint8_t> list = BuildPropertyList();
    const std::size_t data = 222 + 16;
    EXPECT_EQ(Text(list, data, 4), std::string(4, '\0'));
    EXPECT_EQ(Text(list, data + 4, 4), "MIB8") << "the next property follows the two extra bytes";
}

TEST(PropertyListTest, VersionAndFlagsAreWhatGlobalSetupWrites) {
    // The record must start zeroed because Global Setup adds its flags to what is there. Leftover
    // bits would not match the list.
    HostOutData out{};
    ASSERT_EQ(GlobalSetup(out), 0);
    const std::vector<uint8_t> list = BuildPropertyList();
    EXPECT_EQ(Read32(list, 202 + 16), out.version);
    EXPECT_EQ(Read32(list, 242 + 16), static_cast<uint32_t>(out.flags));
    EXPECT_EQ(Read32(list, 262 + 16), static_cast<uint32_t>(out.flags2));
}

// Receives the arguments of the registration call. The texts are copied into strings, so they can
// be checked after the callback has returned.
struct Registered {
    void* hostPointer = nullptr;
    std::string name, matchName, category, entry, url;
    int32_t kind = 0, major = 0, minor = 0, reserved = 0;
};

// Takes the place of the host's registration callback and finds its Registered through the host
// pointer. The braces fill the members in the order they are declared, which is why url stands
// before kind there although it is the last parameter. None of the texts may be null, since each
// builds a string.
HostError Record(void* host, const char* name, const char* matchName, const char* category, const char* entry,
                 int32_t kind, int32_t major, int32_t minor, int32_t reserved, const char* url) {
    *static_cast<Registered*>(host) = {host, name, matchName, category, entry, url, kind, major, minor, reserved};
    return 77;
}

TEST(PropertyListTest, RegistrationCallCarriesTheSameFacts) {
    Registered got;
    EXPECT_EQ(RegisterEffect(&got, &Record), 77) << "the callback's answer comes back unchanged";
    const std::vector<uint8_t> list = BuildPropertyList();
    EXPECT_EQ(got.hostPointer, &got);
    EXPECT_EQ(got.name, "Tressa");
    EXPECT_EQ(got.matchName, "Tressa");
    EXPECT_EQ(got.category, kCategoryText);
    EXPECT_EQ(got.entry, "MainEntry");
    // The four bytes TKFe read as a little-endian number: 0x65464B54.
    EXPECT_EQ(got.kind, 1699105620);
    EXPECT_EQ(static_cast<uint32_t>(got.kind), Read32(list, 10 + 16));
    EXPECT_EQ(got.major, 13);
    EXPECT_EQ(got.minor, 28);
    EXPECT_EQ(got.reserved, 8) << "8 in the call, while the list's reserved info is 0";
    // Skips the 16 bytes in front of the data and the length byte, then takes the 63 characters of
    // the address.
    EXPECT_EQ(got.url, Text(list, 326 + 17, 63));
    EXPECT_EQ(RegisterEffect(&got, nullptr), kErrInternal);
}

TEST(PropertyListTest, AnotherAddressChangesOnlyTheLastProperty) {
    const std::vector<uint8_t> ours = BuildPropertyList();
    const std::vector<uint8_t> other = BuildPropertyList("https://a.example/");  // 18 characters: 19 -> 20
    // 18 characters and a length byte make 19, which is padded to 20, so the list shrinks from 406
    // to 362 bytes.
    ASSERT_EQ(other.size(), 406u - 64u + 20u);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 326, other.begin()));
    EXPECT_EQ(Read32(other, 326 + 12), 20u);
    EXPECT_EQ(Text(other, 326 + 16, 20), Pascal("https://a.example/", 1));
    // The length is stored in one byte, which can hold at most 255, so 256 characters are refused
    // with an exception and not cut.
    EXPECT_THROW(BuildPropertyList(std::string(256, 'x')), std::length_error);
}

TEST(PropertyListTest, GeneratedResourceFileHoldsTheList) {
    // Binary mode keeps the bytes as they are. In text mode Windows would translate line ends and
    // could stop at a byte that looks like an end-of-file mark.
    std::ifstream file(TRESSA_PIPL_PATH, std::ios::binary);
    ASSERT_TRUE(file) << TRESSA_PIPL_PATH;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, BuildPropertyList());
}

}  // namespace
}  // namespace tressa::host
