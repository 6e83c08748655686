// The format table as the reader and the writer use it: every format is known by its own magic
// and by no other's, formats without magic by their extensions alone, and the writer takes each
// written format's words and extensions and no read-only one's.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "file_screening.h"
#include "format_table.h"
#include "image_writer.h"

namespace tressa::imageio {

void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.title; }

namespace {

class FormatRowTest : public testing::TestWithParam<FormatRow> {};

TEST_P(FormatRowTest, IsSniffedByItsOwnMagicOnly) {
    const FormatRow& row = GetParam();
    for (const std::string_view magic : row.magic) {
        if (magic.empty()) continue;
        // Followed by bytes of another format's magic: the first bytes decide.
        std::vector<unsigned char> bytes(magic.begin(), magic.end());
        bytes.insert(bytes.end(), {'B', 'M', 0xFF, 0xD8});
        EXPECT_EQ(SniffFormat(bytes.data(), bytes.size(), "file.tga"), row.name) << row.title;
    }
    // With no magic, the name decides only for a format that has none.
    const std::string name = "Dir.x/FILE." + std::string(row.extensions[0]);
    const unsigned char nothing[4] = {0, 0, 0, 0};
    EXPECT_EQ(SniffFormat(nothing, sizeof nothing, name), row.magic[0].empty() ? std::string(row.name) : "")
        << row.title;
}

TEST_P(FormatRowTest, IsWrittenByItsWordsAndExtensionsOrNotAtAll) {
    const FormatRow& row = GetParam();
    std::vector<std::string> words{std::string(row.name), std::string(row.option)};
    for (const std::string_view e : row.extensions) {
        if (!e.empty()) words.emplace_back(e);
    }
    for (std::string word : words) {
        EXPECT_EQ(ParseOutputFormat(word), row.output) << word;
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(FormatOfName("dir.png/out." + word), row.output) << word;
    }
    EXPECT_EQ(row.output.has_value(), row.writer.path != CodecPath::kNone) << row.title;
    if (row.output) {
        EXPECT_EQ(Row(*row.output).name, row.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRowTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.title); });

TEST(FormatTable, NamesWithoutAnExtensionHaveNoFormat) {
    EXPECT_EQ(FormatOfName("out"), std::nullopt);
    EXPECT_EQ(FormatOfName("dir.png/out"), std::nullopt);
    EXPECT_EQ(FormatOfName("out."), std::nullopt);
    EXPECT_EQ(ParseOutputFormat(""), std::nullopt);
}

}  // namespace
}  // namespace tressa::imageio
