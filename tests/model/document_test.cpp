/*
 * Checks the document model through its free functions: a blank document's defaults, exact paper
 * sizes, numbering, object lookup and copying. Each test builds its own document with
 * new_document, so no state passes between tests. Numbering depends on call order, because object
 * ids and image keys draw on the same next_id.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/document.h"

using namespace hm;

TEST(Document, BlankDocument) {
    Document d = new_document();
    EXPECT_EQ(d.title, "無題");
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].w, A4_W);
    EXPECT_EQ(d.pages[0].h, A4_H);
    EXPECT_TRUE(std::holds_alternative<BgWhite>(d.pages[0].bg));
    EXPECT_TRUE(d.pages[0].objs.empty());
    EXPECT_FALSE(d.base_pdf);
    EXPECT_TRUE(d.images.empty());
    EXPECT_EQ(d.next_id, 1u);
}

TEST(Document, A4AndA3AreTheExactFloats) {
    std::uint32_t bits;
    std::memcpy(&bits, &A4_W, 4);
    // Comparing the raw bits catches a change in the last place of the float, which a tolerant
    // comparison would let through.
    EXPECT_EQ(bits, 0x4414D1A4u);
    EXPECT_EQ(paper_sizes()[0].h, A4_W * 2.0f);
    EXPECT_EQ(paper_sizes()[1].w, A4_W);
}

TEST(Document, IdsAndImageKeysShareOneCounter) {
    Document d = new_document();
    EXPECT_EQ(allocate_id(d), 1u);
    EXPECT_EQ(d.next_id, 2u);

    Document p = new_document();
    EXPECT_EQ(add_image(p, ByteVec{1, 2, 3}), "img1");
    EXPECT_EQ(allocate_id(p), 2u);
    EXPECT_EQ(p.next_id, 3u);
    // The key skips a number: img1 took 1 and the object id took 2, so this image gets 3 and the
    // next id is 4.
    EXPECT_EQ(add_image(p, ByteVec{4}), "img3");
    EXPECT_EQ(allocate_id(p), 4u);
    ASSERT_NE(image_bytes(p, "img1"), nullptr);
    EXPECT_EQ(*image_bytes(p, "img1"), (ByteVec{1, 2, 3}));
    EXPECT_EQ(image_bytes(p, "img2"), nullptr);
}

TEST(Document, FindObjectSearchesOnlyTheGivenPage) {
    Document d = new_document();
    d.pages.push_back(Page{100, 100, BgWhite{}, {}});
    d.pages[1].objs.push_back(Obj{7, {}, Shape{}, LockState::Free});
    d.pages[1].objs.push_back(Obj{7, {1, 1, 1, 1}, Shape{}, LockState::Free});
    EXPECT_FALSE(find_object(d.pages[0], 7));
    // Both objects carry id 7, and the result is the index of the first, 0, not an id.
    EXPECT_EQ(find_object(d.pages[1], 7), 0u);
}

TEST(Document, CopiesAreIndependentButShareBuffers) {
    Document a = new_document();
    a.base_pdf = share_bytes(ByteVec(1000, 7));
    std::string key = add_image(a, ByteVec(1000, 1));
    a.pages[0].objs.push_back(Obj{allocate_id(a), {0, 0, 10, 10}, Picture{key, 1.0f}, LockState::Free});

    Document b = copy(a);
    // Sharing: no byte was duplicated.
    EXPECT_EQ(b.images.at(key).get(), a.images.at(key).get());
    // Equal addresses show that both documents point at one buffer; comparing contents would also
    // pass for a duplicate.
    EXPECT_EQ(b.base_pdf->get(), a.base_pdf->get());

    // Independence: replacing in the copy leaves the source as it was.
    b.images[key] = share_bytes(ByteVec{9});
    b.images["img99"] = share_bytes(ByteVec{8});
    b.base_pdf.reset();
    b.pages[0].objs.clear();
    b.title = "changed";
    EXPECT_EQ(a.images.at(key)->size(), 1000u);
    EXPECT_EQ(a.images.size(), 1u);
    ASSERT_TRUE(a.base_pdf);
    EXPECT_EQ((*a.base_pdf)->size(), 1000u);
    EXPECT_EQ(a.pages[0].objs.size(), 1u);
    EXPECT_EQ(a.title, "無題");
    EXPECT_FALSE(same_content(a, b));
    // The source still matches a fresh copy after all the edits to b.
    EXPECT_TRUE(same_content(a, copy(a)));
}
