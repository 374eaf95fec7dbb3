// Whole-file views: mapped files read like the bytes of the file, and the
// failures are read_file's.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/mapped_file.h"
#include "support/test_support.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;

TEST(ViewFile, BytesAndFailures) {
    TempDir dir("hm_view_");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::ofstream(dir / "big.bin", std::ios::binary) << big;
    std::ofstream(dir / "empty.bin", std::ios::binary);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"big.bin", big}, {"empty.bin", ""}};
    for (const auto& f : files) {
        auto view = view_file(dir / f.name);
        ASSERT_TRUE(view) << f.name;
        ASSERT_EQ((*view)->size(), f.bytes.size()) << f.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>((*view)->data()), (*view)->size()), f.bytes);
    }
    auto missing = view_file(dir / "missing.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text, "ファイルまたはフォルダーが見つかりません");
    auto folder = view_file(dir.path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ErrorKind::NotRegular);
    EXPECT_EQ(folder.error().text, "通常のファイルではありません");
    // A view of bytes in memory outlives the vector it was made from.
    SharedFileView mem = view_bytes(ByteVec{1, 2, 3});
    EXPECT_EQ(mem->bytes().size(), 3u);
    EXPECT_EQ(mem->data()[2], 3);
}

}  // namespace
