// Picture and page textures through the real frame: made once per buffer,
// never shown for another document's bytes, page renders on the worker at
// the zoom's scale while the texture at hand stays on screen.
#include "canvas_fixture.h"

#include <chrono>
#include <thread>

#include "base/bytes.h"
#include "pdf_render/pdf_render.h"
#include "pdf_render/tiny_pdf.h"
#include "support/test_support.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::png_bytes;
using Kind = PaintOp::Kind;

const std::string kCorpus = HM_CORPUS_DIR;

Document write_over(const std::string& name) {
    const std::string path = kCorpus + "/pdf/" + name;
    auto bytes = test_support::read_bytes(path);
    EXPECT_FALSE(bytes.empty()) << path;
    auto doc = open_pdf_for_overlay(path, share_bytes(std::move(bytes)));
    EXPECT_TRUE(doc) << path;
    return doc ? std::move(doc.value()) : Document{};
}

class TextureTest : public CanvasTest {
protected:
    TextureCaches& caches() { return *ui.view.textures; }

    // Frames until page `index` has a texture at `scale` (the worker renders
    // it meanwhile); false after ten seconds.
    bool wait_for_page(std::uint64_t index, float scale) {
        for (int i = 0; i < 1000; ++i) {
            h.frame();
            const auto have = page_texture_scale(caches(), index);
            if (have && *have == scale) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    const GpuTexture* page_tex(std::uint64_t index) {
        auto it = caches().pages.find(index);
        return it == caches().pages.end() ? nullptr : it->second.texture.get();
    }
    int user_textures() {
        int n = 0;
        for (ImTextureData* t : ImGui::GetPlatformIO().Textures)
            if (t->RefCount == 1 && t != h.io().Fonts->TexData) ++n;
        return n;
    }
};

TEST_F(TextureTest, UndecodableBytesDrawABrokenPictureAndAreTriedOnce) {
    Document d = one_page(600, 400);
    const std::string bad = add_image(d, ByteVec{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    d.pages[0].objs.push_back(Obj{1, R{10, 10, 50, 50}, Picture{bad, 1.0f}});
    ui.doc = d;
    ASSERT_TRUE(settle());
    h.frames(2);
    EXPECT_TRUE(picture_undecodable(caches(), ui.doc, bad));
    EXPECT_EQ(caches().pictures_decoded, 0u);
    EXPECT_TRUE(ops(Kind::Image).empty());
    // A grey box with a cross, and no "loading" text.
    EXPECT_EQ(ops(Kind::Line, Rgba{120, 120, 120, 255}).size(), 2u);
    for (const PaintOp& op : ops(Kind::Text)) EXPECT_EQ(op.text.find("画像読込中"), std::string::npos);
    // New bytes under the same key are tried again.
    ui.doc.images[bad] = share_bytes(png_bytes(2, 2, Rgba{255, 0, 0, 255}));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(picture_undecodable(caches(), ui.doc, bad));
    EXPECT_EQ(ops(Kind::Image).size(), 1u);
}

TEST_F(TextureTest, EveryStoredPictureGetsATextureMadeOnce) {
    Document d = one_page(600, 400);
    const std::string a = add_image(d, png_bytes(2, 2, Rgba{255, 0, 0, 255}));
    add_image(d, png_bytes(3, 3, Rgba{0, 255, 0, 255}));
    add_image(d, png_bytes(5, 4, Rgba{0, 0, 255, 255}));
    d.pages[0].objs.push_back(Obj{1, R{10, 10, 50, 50}, Picture{a, 1.0f}});
    ui.doc = d;
    ASSERT_TRUE(settle());
    EXPECT_EQ(caches().images.size(), 3u);
    EXPECT_EQ(caches().pictures_decoded, 3u);
    EXPECT_EQ(ops(Kind::Image).size(), 1u);
    h.frames(3);
    EXPECT_EQ(caches().pictures_decoded, 3u);  // made once, then reused
}

TEST_F(TextureTest, PicturesAreDecodedOffTheFrameWhileTheirPlaceSaysLoading) {
    Document d = one_page(600, 400);
    const std::string big = add_image(d, png_bytes(1600, 1200, Rgba{0, 0, 255, 255}));
    d.pages[0].objs.push_back(Obj{1, R{10, 10, 160, 120}, Picture{big, 1.0f}});
    ui.doc = d;
    // The frame hands the bytes over and returns: nothing decoded, nothing
    // drawn from them yet.
    h.frame();
    EXPECT_TRUE(picture_decode_pending(caches()));
    EXPECT_EQ(caches().pictures_decoded, 0u);
    EXPECT_EQ(picture_texture(caches(), ui.doc, big), nullptr);
    EXPECT_TRUE(ops(Kind::Image).empty());
    auto labels = ops(Kind::Text, Rgba{160, 160, 160, 255});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "🖼️ 画像読込中");
    EXPECT_TRUE(canvas_busy(ui.view));
    // A later frame takes the worker's pixels in as the texture.
    ASSERT_TRUE(settle());
    EXPECT_EQ(caches().pictures_decoded, 1u);
    ASSERT_NE(picture_texture(caches(), ui.doc, big), nullptr);
    EXPECT_EQ(picture_texture(caches(), ui.doc, big)->width(), 1600);
    EXPECT_EQ(ops(Kind::Image).size(), 1u);
    EXPECT_TRUE(ops(Kind::Text, Rgba{160, 160, 160, 255}).empty());
}

TEST_F(TextureTest, AKeyThatComesBackWithOtherBytesGetsItsOwnTexture) {
    // As after an undo: the same key names other bytes, and the caches were
    // not emptied.
    Document first = one_page(600, 400);
    const std::string key = add_image(first, png_bytes(2, 2, Rgba{255, 0, 0, 255}));
    first.pages[0].objs.push_back(Obj{1, R{10, 10, 50, 50}, Picture{key, 1.0f}});
    Document second = copy(first);
    second.images[key] = share_bytes(png_bytes(7, 3, Rgba{0, 0, 255, 255}));

    ui.doc = first;
    ASSERT_TRUE(settle());
    ASSERT_NE(picture_texture(caches(), ui.doc, key), nullptr);
    EXPECT_EQ(picture_texture(caches(), ui.doc, key)->width(), 2);

    ui.doc = second;
    // Before its texture is made the other picture's is not drawn.
    EXPECT_EQ(picture_texture(caches(), ui.doc, key), nullptr);
    ASSERT_TRUE(settle());
    ASSERT_NE(picture_texture(caches(), ui.doc, key), nullptr);
    EXPECT_EQ(picture_texture(caches(), ui.doc, key)->width(), 7);
    const auto images = ops(Kind::Image);
    ASSERT_EQ(images.size(), 1u);

    ui.doc = first;  // and back again, as a redo
    ASSERT_TRUE(settle());
    EXPECT_EQ(picture_texture(caches(), ui.doc, key)->width(), 2);
}

TEST_F(TextureTest, DroppedTexturesAreDestroyedByTheRenderer) {
    Document d = one_page(600, 400);
    add_image(d, png_bytes(2, 2, Rgba{255, 0, 0, 255}));
    add_image(d, png_bytes(3, 3, Rgba{0, 255, 0, 255}));
    ui.doc = d;
    ASSERT_TRUE(settle());
    h.frame();
    EXPECT_EQ(user_textures(), 2);
    clear_textures(ui.view);
    ui.doc = one_page(600, 400);
    h.frames(3);
    EXPECT_EQ(user_textures(), 0);
    EXPECT_TRUE(caches().images.empty());
}

TEST_F(TextureTest, PageRenderedAtTheZoomsScale) {
    struct Case {
        float zoom, scale;
    };
    for (const Case c : {Case{0.3f, 1.0f}, Case{1.0f, 2.0f}, Case{4.0f, 3.0f}}) {
        ui.doc = write_over("fourpages.pdf");
        clear_textures(ui.view);
        ui.view.zoom = c.zoom;
        ASSERT_TRUE(wait_for_page(0, c.scale)) << c.zoom;
        const GpuTexture* tex = page_tex(0);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width(), static_cast<int>(std::lround(612 * c.scale)));
        EXPECT_EQ(tex->height(), static_cast<int>(std::lround(792 * c.scale)));
        EXPECT_EQ(caches().pages_rendered, 1u);
        h.frame();
        const auto images = ops(Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].colour, (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(images[0].points[0], screen_of({0, 0}));
        EXPECT_EQ(images[0].points[1], screen_of({612, 792}));
    }
}

TEST_F(TextureTest, ZoomingKeepsDrawingTheTextureAtHandUntilTheNewOneArrives) {
    ui.doc = write_over("fourpages.pdf");
    ASSERT_TRUE(wait_for_page(0, 2.0f));
    const GpuTexture* before = page_tex(0);
    ui.view.zoom = 1.1f;  // one wheel step: the texture still serves
    h.frames(3);
    EXPECT_EQ(page_tex(0), before);
    EXPECT_FALSE(canvas_busy(ui.view));
    ui.view.zoom = 3.0f;
    h.frame();
    EXPECT_TRUE(canvas_busy(ui.view));
    ASSERT_EQ(ops(Kind::Image).size(), 1u);  // still the scale-2 texture, stretched
    ASSERT_TRUE(wait_for_page(0, 3.0f));
    EXPECT_NE(page_tex(0), before);
    EXPECT_FALSE(canvas_busy(ui.view));
}

TEST_F(TextureTest, APageOfAnotherBasePdfIsNeverShown) {
    Document letter = write_over("fourpages.pdf");
    Document landscape = write_over("boxes.pdf");  // 572 × 732, not Letter
    ui.doc = letter;
    ASSERT_TRUE(wait_for_page(0, 2.0f));
    EXPECT_EQ(page_tex(0)->width(), 1224);
    // Undo back to a document whose page 0 is another PDF's page 0.
    ui.doc = landscape;
    h.frame();
    EXPECT_TRUE(ops(Kind::Image).empty());
    ASSERT_TRUE(wait_for_page(0, 2.0f));
    EXPECT_EQ(page_tex(0)->width(), static_cast<int>(std::lround(ui.doc.pages[0].w * 2)));
    EXPECT_NE(page_tex(0)->width(), 1224);
}

TEST_F(TextureTest, APageThatCannotBeRenderedStaysWhiteAndIsTriedAgain) {
    Document d = one_page(600, 400);
    d.pages[0].bg = BgPdfPage{0};
    d.base_pdf = share_bytes(ByteVec{'%', 'P', 'D', 'F', '-', 'x'});
    ui.doc = d;
    for (int i = 0; i < 30; ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ops(Kind::Image).empty());
    EXPECT_EQ(ops(Kind::FillRect, Rgba{255, 255, 255, 255}).size(), 1u);
    EXPECT_TRUE(caches().pages.empty());
    // Retries go on, but nobody has to keep drawing frames for them.
    EXPECT_FALSE(canvas_busy(ui.view));

    // A page index past the end of a good PDF: the same.
    ui.doc = write_over("fourpages.pdf");
    ui.doc.pages[0].bg = BgPdfPage{9};
    for (int i = 0; i < 30; ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ops(Kind::Image).empty());
}

// A page drawn without an image too large to draw says so once: renders of
// it at another zoom add nothing.
TEST_F(TextureTest, ImagesLeftOutOfAPageAreCountedOnce) {
    Document d = one_page(200, 200);
    d.pages[0].bg = BgPdfPage{0};
    d.base_pdf = share_bytes(test::page_with_image("rgb", 70000, 70000));
    ui.doc = d;
    ASSERT_TRUE(wait_for_page(0, 2.0f));
    EXPECT_EQ(take_skipped_images(caches()), 1u);
    EXPECT_EQ(take_skipped_images(caches()), 0u);
    ui.view.zoom = 3.0f;
    ASSERT_TRUE(wait_for_page(0, 3.0f));
    EXPECT_EQ(take_skipped_images(caches()), 0u);
    EXPECT_EQ(skipped_images_warning(1), "警告: 大きすぎる画像 1 個を省いて描画しました (上限 16384 × 16384 画素)");
}

TEST(PictureDecoding, LargePicturesAreScaledDownToATexture) {
    const ByteVec wide = png_bytes(5000, 10, Rgba{10, 200, 30, 255});
    auto decoded = decode_picture_for_texture(wide);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, MAX_TEXTURE_SIDE);
    EXPECT_EQ(decoded->height, 8);
    EXPECT_EQ(decoded->rgba[0], 10);
    EXPECT_EQ(decoded->rgba[1], 200);
    EXPECT_EQ(decoded->rgba[3], 255);

    const ByteVec small = png_bytes(3, 2, Rgba{1, 2, 3, 128});
    auto kept = decode_picture_for_texture(small);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 3);
    EXPECT_EQ(kept->rgba[3], 128);  // straight alpha kept

    EXPECT_FALSE(decode_picture_for_texture(ByteVec{1, 2, 3}));
    EXPECT_FALSE(decode_picture_for_texture(ByteVec{}));
    ByteVec cut = png_bytes(40, 40, Rgba{0, 0, 0, 255});
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decode_picture_for_texture(cut));
}

}  // namespace
}  // namespace hm
