// Faces the window's frame goes without: text is laid out from the faces
// the atlas has, the worker loads the rest and copies them for the atlas,
// and the box shows in its own face from the frame after.
#include "canvas_fixture.h"

#include <chrono>
#include <future>
#include <thread>

#include "canvas/gpu.h"

namespace hm {
namespace {

using test_support::CanvasTest;

constexpr const char* kFolder = "/usr/share/fonts/truetype/bizud-gothic";
constexpr Rgba kMissingMark{220, 30, 30, 255};

class FaceLoadsTest : public CanvasTest {
protected:
    std::unique_ptr<FontRegistry> fonts = scan_font_folders({kFolder});

    void SetUp() override {
        CanvasTest::SetUp();
        ASSERT_TRUE(fonts->find_family("BIZ UDGothic")) << kFolder << " (fonts-morisawa-bizud-gothic)";
        ASSERT_EQ(fonts->default_family(), "BIZ UDPGothic");
        ui.fonts = fonts.get();
        ui.view.load_faces_inline = false;
        TextBox box;
        box.font = "BIZ UDPGothic";
        box.size = 24;
        // U+1F600: no face of the folder has it.
        box.text = "あい\xF0\x9F\x98\x80";
        Obj obj;
        obj.id = 7;
        obj.rect = R{50, 50, 300, 80};
        obj.kind = box;
        ui.doc.pages.at(0).objs.push_back(obj);
        // The box in the default family first: its face comes into the atlas
        // through the worker too.
        ASSERT_TRUE(settle_faces());
        ASSERT_EQ(count(U'あ'), 1);
        ASSERT_EQ(ui.view.textures->faces.loads, 1u);
        box_text().font = "BIZ UDGothic";
    }

    TextBox& box_text() { return std::get<TextBox>(ui.doc.pages.at(0).objs.at(0).kind); }

    bool own_face_loaded() {
        bool pending = false;
        return fonts->loaded_family_face(*fonts->find_family("BIZ UDGothic"), false, pending) && !pending;
    }
    int count(char32_t ch) const {
        int n = 0;
        for (const PaintOp& op : ui.record)
            if (op.kind == PaintOp::Kind::Glyph && op.ch == ch) ++n;
        return n;
    }
    int missing_marks() const {
        int n = 0;
        for (const PaintOp& op : ui.record)
            if (op.kind == PaintOp::Kind::StrokeRect && op.colour == kMissingMark) ++n;
        return n;
    }
    // Frames until the canvas has nothing under way; false after ten seconds.
    bool settle_faces() {
        for (int i = 0; i < 1000; ++i) {
            h.frame();
            if (!canvas_busy(ui.view)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(FaceLoadsTest, TheFrameDrawsWithLoadedFacesAndTheWorkerLoadsTheBoxsOwn) {
    // The worker is held busy, so whatever the frame lacks stays unloaded.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_TRUE(canvas_host()->worker().try_submit([gate] { gate.wait(); }));

    h.frame();
    EXPECT_FALSE(own_face_loaded()) << "the frame loaded a face itself";
    EXPECT_EQ(count(U'あ'), 1) << "the text shows in the face at hand meanwhile";
    EXPECT_EQ(count(U'い'), 1);
    EXPECT_EQ(missing_marks(), 0) << "a character is not marked missing before its fallback is known";
    EXPECT_TRUE(canvas_busy(ui.view)) << "the window keeps drawing until the face is loaded";

    release.set_value();
    ASSERT_TRUE(settle_faces());
    EXPECT_TRUE(own_face_loaded());
    EXPECT_EQ(ui.view.textures->faces.loads, 2u);
    EXPECT_EQ(count(U'あ'), 1);
    EXPECT_EQ(missing_marks(), 1) << "known now: no face has it";

    // Nothing more to load: later frames ask the worker for nothing.
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(ui.view.textures->faces.loads, 2u);
    EXPECT_FALSE(canvas_busy(ui.view));
}

TEST_F(FaceLoadsTest, AChangedTextAsksAgainOnlyForWhatIsNotLoaded) {
    ASSERT_TRUE(settle_faces());
    ASSERT_EQ(ui.view.textures->faces.loads, 2u);
    // Characters of faces already loaded: laid out in the frame, no load.
    box_text().text = "かきく";
    h.frame();
    EXPECT_EQ(count(U'か'), 1);
    EXPECT_FALSE(canvas_busy(ui.view));
    // Bold wants the family's bold face: one more load.
    box_text().weight = FontWeight::Bold;
    ASSERT_TRUE(settle_faces());
    EXPECT_EQ(ui.view.textures->faces.loads, 3u);
    bool pending = false;
    EXPECT_TRUE(fonts->loaded_family_face(*fonts->find_family("BIZ UDGothic"), true, pending));
    EXPECT_FALSE(pending);
}

}  // namespace
}  // namespace hm
