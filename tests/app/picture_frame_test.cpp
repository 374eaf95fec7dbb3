// Picture frames: the templates' 【画像枠】 filled by a click or a dropped
// file through the real per-frame update, and the crop and fit arithmetic.
#include <gtest/gtest.h>

#include <fstream>

#include "app/picture_frames.h"
#include "canvas/geometry.h"
#include "model/json.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "templates/templates.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
namespace fs = std::filesystem;
using hm::test_app::Ui;
using hm::test_support::TempDir;

TEST(FrameGeometry, CoverCropKeepsTheAspectCentred) {
    struct Case {
        int w, h;
        R frame;
        R crop;  // shares of the picture
    };
    const Case cases[] = {
        {200, 100, {10, 20, 100, 100}, {0.25f, 0, 0.5f, 1}},    // wide into square
        {100, 200, {0, 0, 100, 100}, {0, 0.25f, 1, 0.5f}},      // tall into square
        {300, 150, {0, 0, 200, 100}, {0, 0, 1, 1}},             // same aspect
        {1, 1000, {0, 0, 50, 10}, {0, 0.4999f, 1, 0.0002f}},    // a sliver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const R crop = cover_crop(c.w, c.h, c.frame);
        EXPECT_NEAR(crop.x, c.crop.x, 1e-3f);
        EXPECT_NEAR(crop.y, c.crop.y, 1e-3f);
        EXPECT_NEAR(crop.w, c.crop.w, 1e-3f);
        EXPECT_NEAR(crop.h, c.crop.h, 1e-3f);
    }
    // Nothing to go by: the whole picture.
    EXPECT_EQ(cover_crop(0, 10, {0, 0, 5, 5}), (R{0, 0, 1, 1}));
}

class Frames : public Ui {
protected:
    TempDir dir;
    std::vector<std::size_t> frames;  // indices of the frames on page 0
    void SetUp() override {
        Ui::SetUp();
        state.document = make_template(1);
        const Page& page = state.document.pages[0];
        for (std::size_t i = 0; i < page.objs.size(); ++i)
            if (is_picture_frame(page.objs[i])) frames.push_back(i);
        h.frames(3);
    }
    fs::path picture(const char* name, int w, int h) {
        const fs::path p = dir.path / name;
        EXPECT_TRUE(write_file_atomic(p, test_app::make_bmp(w, h)));
        return p;
    }
    ImVec2 screen_of(const R& r) const {
        const auto item = h.find("##canvas");
        EXPECT_TRUE(item);
        const Page& p = state.document.pages[0];
        const ImVec2 c = item ? item->center() : ImVec2();
        const PageMapping m{{c.x, c.y}, state.canvas.pan, {p.w, p.h}, state.canvas.zoom};
        const Vec2 s = m.to_screen(Vec2{r.x + r.w / 2, r.y + r.h / 2});
        return {s.x, s.y};
    }
    const Obj& obj(std::size_t i) const { return state.document.pages[0].objs[i]; }
};

TEST_F(Frames, AClickAsksForThePictureAndFitsItInTheFramesPlace) {
    ASSERT_EQ(frames.size(), 2u);  // the sale flyer's two product pictures
    const std::size_t at = frames[0];
    const Obj before = obj(at);
    const std::size_t count = state.document.pages[0].objs.size(), steps = state.undo_stack.size();
    script.answers.push_back(picture("商品.bmp", 200, 100));
    h.click_at(screen_of(before.rect));
    h.frames(2);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].first, picture_filter().name);
    // The same place in the stacking order, the same id and frame; the
    // picture cropped to the frame, undistorted.
    ASSERT_EQ(state.document.pages[0].objs.size(), count);
    const Obj& filled = obj(at);
    EXPECT_EQ(filled.id, before.id);
    ASSERT_TRUE(std::holds_alternative<Picture>(filled.kind));
    EXPECT_EQ(filled.rect, before.rect);
    EXPECT_EQ(std::get<Picture>(filled.kind).crop, cover_crop(200, 100, before.rect));
    EXPECT_NE(image_bytes(state.document, std::get<Picture>(filled.kind).image), nullptr);
    EXPECT_EQ(state.status, "画像枠に画像を配置しました。");
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    EXPECT_TRUE(state.changed);
    // The saved form is that of any cropped picture.
    Result<std::string> json = write_document_json(state.document);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("frame"), std::string::npos);
    EXPECT_NE(json->find("\"crop\""), std::string::npos);
    // One undo brings the frame back.
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj(at), before);
}

TEST_F(Frames, ADragMovesAFrameWithoutAsking) {
    const R start = obj(frames[0]).rect;
    const ImVec2 from = screen_of(start);
    drag_at(from, ImVec2(from.x + 40, from.y + 30));
    EXPECT_TRUE(script.asked.empty());
    EXPECT_NE(obj(frames[0]).rect, start);
    EXPECT_TRUE(is_picture_frame(obj(frames[0])));
}

TEST_F(Frames, ADroppedFileFillsTheFrameUnderThePointerOrIsInserted) {
    const std::size_t second = frames[1];
    state.dropped_files.emplace_back(picture("tall.bmp", 50, 100), Vec2{screen_of(obj(second).rect).x, screen_of(obj(second).rect).y});
    const R frame = obj(second).rect;
    h.frames(2);
    ASSERT_TRUE(std::holds_alternative<Picture>(obj(second).kind));
    EXPECT_EQ(obj(second).rect, frame);
    EXPECT_EQ(std::get<Picture>(obj(second).kind).crop, cover_crop(50, 100, frame));
    EXPECT_TRUE(is_picture_frame(obj(frames[0])));  // the other stays a frame
    // Off any frame: a new picture on the page.
    const std::size_t count = state.document.pages[0].objs.size();
    state.dropped_files.emplace_back(picture("more.bmp", 10, 10), Vec2{2, 2});
    h.frames(2);
    EXPECT_EQ(state.document.pages[0].objs.size(), count + 1);
    EXPECT_TRUE(std::holds_alternative<Picture>(state.document.pages[0].objs.back().kind));
}

TEST_F(Frames, AFileThatIsNoPictureLeavesTheFrame) {
    const Obj before = obj(frames[0]);
    const fs::path bad = dir.path / "写真.png";
    std::ofstream(bad) << "not a picture";
    for (const fs::path& p : {bad, dir.path / "missing.png"}) {
        state.dropped_files.emplace_back(p, Vec2{screen_of(before.rect).x, screen_of(before.rect).y});
        h.frames(2);
        EXPECT_TRUE(state.status.starts_with("画像を配置できませんでした: ")) << state.status;
        EXPECT_EQ(obj(frames[0]), before);
    }
    // A locked frame is an ordinary text box: a click only selects it.
    state.document.pages[0].objs[frames[0]].lock = LockState::Locked;
    h.click_at(screen_of(before.rect));
    h.frames(2);
    EXPECT_TRUE(script.asked.empty());
}

}  // namespace
