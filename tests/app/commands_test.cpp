// Object, page and page-design commands, without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "support/test_support.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::make_bmp;
using hm::test_app::scripted_state;
using hm::test_support::TempDir;
using hm::test_support::write_bytes;

// Returns the last object in the current page's list, which is the newest one right after an
// insert. The page may hold others below it. `back()` needs a non-empty list, so call this after
// an insert, and fetch the object again after the next one.
const Obj& only_obj(const AppState& s) { return s.document.pages.at(s.current_page).objs.back(); }

TEST(ObjectCommands, TextBoxOnABlankDocument) {
    DialogScript script;
    AppState s = scripted_state(script);
    (void)font_registry();  // scanned, as in the window soon after start-up
    insert_text_box(s);
    const Obj& o = only_obj(s);
    EXPECT_EQ(o.id, 1u);
    EXPECT_EQ(o.rect, (R{197.63782f, 395.9449f, 200, 50}));
    EXPECT_TRUE(std::holds_alternative<TextBox>(o.kind));
    TextBox want;
    want.font = "BIZ UDPGothic";  // the installed default, not the model's "Yu Gothic"
    EXPECT_EQ(std::get<TextBox>(o.kind), want);
    EXPECT_EQ(s.selection, Selection{1});
    EXPECT_EQ(s.document.next_id, 2u);
    EXPECT_EQ(s.status, "テキストボックスを追加しました。");
    EXPECT_EQ(s.undo_stack.size(), 1u);
    EXPECT_TRUE(s.changed);
}

// New objects land where the user looks: the centre of the page's visible
// part, kept on the page, and never exactly over one already there.
TEST(ObjectCommands, NewObjectsLandInViewAndNotOnEachOther) {
    Page page{595.27563f, 841.8898f, BgWhite{}, {}};
    CanvasView view;
    view.zoom = 2.0f;
    struct Case {
        const char* what;
        Vec2 pan;
        R want;
    } cases[] = {
        {"the page centred", {0, 0}, {197.63782f, 395.9449f, 200, 50}},
        // The canvas shows the page 100 pt further right and 50 pt further down.
        {"panned", {-200, -100}, {297.63782f, 445.9449f, 200, 50}},
        {"panned past the page's edge", {-5000, 5000}, {495.27563f, -25, 200, 50}},
    };
    for (const Case& c : cases) {
        view.pan = c.pan;
        EXPECT_EQ(new_object_place(page, view, R{0, 0, 200, 50}), c.want) << c.what;
    }
    view.pan = {0, 0};
    page.objs.push_back(Obj{1, R{197.63782f, 395.9449f, 200, 50}, TextBox{}, LockState::Free});
    page.objs.push_back(Obj{2, R{207.63782f, 405.9449f, 80, 80}, TextBox{}, LockState::Free});
    EXPECT_EQ(new_object_place(page, view, R{0, 0, 200, 50}), (R{217.63782f, 415.9449f, 200, 50}));
    // Insertions one after another step down and right.
    DialogScript script;
    AppState s = scripted_state(script);
    insert_text_box(s);
    insert_text_box(s);
    const auto& objs = s.document.pages[0].objs;
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_FLOAT_EQ(objs[1].rect.x - objs[0].rect.x, 10.0f);
    EXPECT_FLOAT_EQ(objs[1].rect.y - objs[0].rect.y, 10.0f);
}

// The family last chosen in this document, while it is installed; a new
// document starts again from the default family.
TEST(ObjectCommands, NewTextBoxesTakeTheFamilyChosenLast) {
    DialogScript script;
    AppState s = scripted_state(script);
    (void)font_registry();
    const struct {
        const char* chosen;
        const char* font;
    } cases[] = {{"IPAexGothic", "IPAexGothic"}, {"Noto Serif CJK JP", "Noto Serif CJK JP"},
                 {"Yu Gothic", "BIZ UDPGothic"}, {"", "BIZ UDPGothic"}};
    for (const auto& c : cases) {
        s.last_font = c.chosen;
        insert_text_box(s);
        EXPECT_EQ(std::get<TextBox>(only_obj(s).kind).font, c.font) << c.chosen;
    }
    s.last_font = "IPAexGothic";
    replace_document(s, Document{}, std::nullopt, "");
    EXPECT_EQ(s.last_font, "");
}

TEST(ObjectCommands, ShapesAndLinesWithTheirDefaults) {
    DialogScript script;
    AppState s = scripted_state(script);
    float step = 0;  // each new one 10 pt down and right of the one before
    for (ShapeKind k : {ShapeKind::Rect, ShapeKind::RoundRect, ShapeKind::Ellipse}) {
        insert_shape(s, k);
        const Obj& o = only_obj(s);
        const Shape& sh = std::get<Shape>(o.kind);
        EXPECT_EQ(sh.kind, k);
        EXPECT_EQ(sh.fill, (Rgba{0, 120, 215, 255}));
        EXPECT_EQ(sh.stroke, (Stroke{1.0f, Rgba{0, 90, 180, 255}}));
        EXPECT_EQ(sh.radius, 12.0f);
        EXPECT_EQ(o.rect, (R{(A4_W - 120) / 2 + step, (A4_H - 120) / 2 + step, 120, 120}));
        EXPECT_EQ(s.status, "図形を追加しました。");
        step += 10;
    }
    insert_line(s);
    const Obj& o = only_obj(s);
    EXPECT_EQ(std::get<Line>(o.kind), (Line{LineDir::Down, Stroke{2.0f, Rgba{0, 0, 0, 255}}}));
    EXPECT_EQ(o.rect, (R{(A4_W - 150) / 2, (A4_H - 2) / 2, 150, 2}));
    EXPECT_EQ(s.status, "直線を追加しました。");
    EXPECT_EQ(s.selection, Selection{o.id});
    EXPECT_EQ(s.undo_stack.size(), 4u);
}

TEST(ObjectCommands, NothingHappensWithoutACurrentPage) {
    DialogScript script;
    AppState s = scripted_state(script);
    s.document.pages.clear();
    // A leftover selection, so that delete_selected and bring_to_front can't pass merely because
    // nothing is selected. The missing page has to stop them.
    s.selection = {1};
    insert_text_box(s);
    insert_shape(s, ShapeKind::Rect);
    insert_line(s);
    delete_selected(s);
    bring_to_front(s);
    insert_picture_bytes(s, make_bmp(4, 4));
    EXPECT_TRUE(s.undo_stack.empty());
    // The welcome text still stands, so none of the commands announced a change it didn't make.
    EXPECT_EQ(s.status, WELCOME_STATUS);
    EXPECT_FALSE(s.changed);
    // Adding a page makes an A4 one.
    add_page(s);
    ASSERT_EQ(s.document.pages.size(), 1u);
    EXPECT_EQ(s.document.pages[0].w, A4_W);
    EXPECT_EQ(s.document.pages[0].h, A4_H);
}

TEST(ObjectCommands, PictureOnABusinessCardKeepsItsAspectAndTakesTheNextIds) {
    TempDir dir("hm_app_pic_");
    write_bytes(dir / "p.bmp", make_bmp(400, 300));
    DialogScript script;
    script.answers = {dir / "p.bmp"};
    AppState s = scripted_state(script);
    // A card of 55 × 91 mm in points, narrower than the 400-pixel picture, so the picture has to
    // be scaled down to fit.
    s.document.pages[0].w = 155.90552f;
    s.document.pages[0].h = 257.95276f;
    insert_picture(s);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].first, "画像ファイル");
    const Obj& o = only_obj(s);
    const Picture& p = std::get<Picture>(o.kind);
    // The image and the object draw on the same run of numbers: the image takes 1 and the object
    // 2.
    EXPECT_EQ(p.image, "img1");
    EXPECT_EQ(p.opacity, 1.0f);
    EXPECT_EQ(o.id, 2u);
    // The width is the page's less 60: 155.90552 - 60 = 95.90552. The height follows from the 4:3
    // picture: 95.90552 × 300 / 400 = 71.92914.
    EXPECT_NEAR(o.rect.w, 95.90552f, 1e-4);
    EXPECT_NEAR(o.rect.h, 71.92914f, 1e-4);
    EXPECT_NEAR(o.rect.x, (155.90552f - 95.90552f) / 2, 1e-4);
    EXPECT_NEAR(o.rect.y, (257.95276f - 71.92914f) / 2, 1e-4);
    EXPECT_EQ(s.status, "画像を挿入しました。");
    // The document holds the file's bytes exactly as they were read, not a re-encoded picture.
    EXPECT_EQ(*image_bytes(s.document, "img1"), make_bmp(400, 300));
}

TEST(ObjectCommands, PicturesThatCannotBeReadOrDecodedChangeNothingButSayWhy) {
    TempDir dir("hm_app_badpic_");
    // A PNG signature followed by nothing a decoder can use.
    ByteVec cut{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    write_bytes(dir / "cut.png", cut);
    write_bytes(dir / "text.png", ByteVec{'n', 'o', 'p', 'e'});
    write_bytes(dir / "p.bmp", make_bmp(4, 4));
    DialogScript script;
    // Each insert_picture call takes one answer from the front, so this order must match the calls
    // below: a cancel, then a missing file, a cut PNG and plain text.
    script.answers = {std::nullopt, dir / "missing.png", dir / "cut.png", dir / "text.png"};
    AppState s = scripted_state(script);
    insert_picture(s);  // cancelled: nothing said
    EXPECT_EQ(s.status, WELCOME_STATUS);
    for (int i = 0; i < 3; ++i) {
        // A picture inserted before must not leave its message standing.
        s.status = "画像を挿入しました。";
        insert_picture(s);
        EXPECT_TRUE(s.status.starts_with("画像を挿入できませんでした: ")) << i << " " << s.status;
        // Longer than the bare prefix, so a reason must follow it. The wording of the reason is
        // left open.
        EXPECT_GT(s.status.size(), std::string("画像を挿入できませんでした: ").size()) << i;
    }
    EXPECT_EQ(script.asked.size(), 4u);
    EXPECT_TRUE(s.undo_stack.empty());
    // Bytes that fail to decode must not stay behind in the image store, where no object would
    // refer to them.
    EXPECT_TRUE(s.document.images.empty());
}

TEST(ObjectCommands, DeleteAndRestackRecordOnlyWhatChanges) {
    DialogScript script;
    AppState s = scripted_state(script);
    insert_text_box(s);
    insert_shape(s, ShapeKind::Ellipse);
    // The top-most brought to the front: same order, no step.
    bring_to_front(s);
    EXPECT_EQ(s.undo_stack.size(), 2u);
    EXPECT_EQ(s.document.pages[0].objs[1].id, 2u);
    // Index 0 is the back and the last index the front. The ellipse, id 2, is still selected from
    // its insertion, so the order goes from 1, 2 to 2, 1.
    send_to_back(s);
    EXPECT_EQ(s.document.pages[0].objs[0].id, 2u);
    EXPECT_EQ(s.document.pages[0].objs[1].id, 1u);
    bring_to_front(s);
    EXPECT_EQ(s.document.pages[0].objs[1].id, 2u);

    // Two inserts, one send to back and one bring to front that did move something.
    EXPECT_EQ(s.undo_stack.size(), 4u);
    s.selection = {99};  // not on the page (as after an undo): nothing to delete, no step
    s.status = "before";
    delete_selected(s);
    EXPECT_EQ(s.document.pages[0].objs.size(), 2u);
    // The stale selection is dropped even though nothing was deleted.
    EXPECT_TRUE(s.selection.empty());
    EXPECT_EQ(s.status, "before");
    EXPECT_EQ(s.undo_stack.size(), 4u);

    s.selection = {1};
    delete_selected(s);
    ASSERT_EQ(s.document.pages[0].objs.size(), 1u);
    EXPECT_EQ(s.document.pages[0].objs[0].id, 2u);
    // With nothing selected, nothing is recorded.
    delete_selected(s);
    bring_to_front(s);
    send_to_back(s);
    // The four from before plus the one real deletion.
    EXPECT_EQ(s.undo_stack.size(), 5u);
}

TEST(PageCommands, AddAndDeletePages) {
    DialogScript script;
    AppState s = scripted_state(script);
    std::swap(s.document.pages[0].w, s.document.pages[0].h);  // landscape first page
    // A current page of another size than the first, so that the size of the added page shows
    // which of the two it was copied from.
    s.document.pages.push_back(Page{100, 100, BgWhite{}, {}});
    s.current_page = 1;
    s.selection = {7};
    add_page(s);
    EXPECT_EQ(s.current_page, 2u);
    // A4_H wide and A4_W high, as the landscape first page, not 100 × 100 as the page that was
    // current.
    EXPECT_EQ(s.document.pages[2].w, A4_H);
    EXPECT_EQ(s.document.pages[2].h, A4_W);
    // Adding a page leaves the selection alone, unlike choose_page below. Id 7 names no object
    // here; it is just a value to recognise.
    EXPECT_EQ(s.selection, Selection{7});
    EXPECT_EQ(s.status, "新しいページを追加しました。");

    // The last of three: the second becomes current.
    delete_page(s);
    EXPECT_EQ(s.document.pages.size(), 2u);
    // With two pages left, index 2 would be past the end, so it drops to 1.
    EXPECT_EQ(s.current_page, 1u);
    EXPECT_EQ(s.status, "ページを削除しました。");
    // The first of three keeps index 0, now the former second page.
    add_page(s);
    s.current_page = 0;
    delete_page(s);
    EXPECT_EQ(s.current_page, 0u);
    // The width of 100 identifies the page that used to be second.
    EXPECT_EQ(s.document.pages[0].w, 100.0f);
    EXPECT_EQ(s.selection, Selection{7});
    // Choosing a page clears the selection and records nothing.
    const std::size_t entries = s.undo_stack.size();
    choose_page(s, 1);
    EXPECT_EQ(s.current_page, 1u);
    EXPECT_TRUE(s.selection.empty());
    EXPECT_EQ(s.undo_stack.size(), entries);
}

TEST(PageDesign, PaperSizesAndOrientation) {
    DialogScript script;
    AppState s = scripted_state(script);
    // A reference into the document, so the checks below rely on the commands resizing this page
    // in place. An undo or a replaced document could leave it dangling.
    Page& page = s.document.pages[0];
    const auto& papers = paper_sizes();
    // Collects the label of every paper that fits, so one comparison shows both that the right
    // paper is highlighted and that no other is.
    auto matching = [&] {
        std::vector<std::string> m;
        for (const auto& p : papers)
            if (paper_matches(page, p)) m.push_back(p.label);
        return m;
    };
    EXPECT_EQ(matching(), std::vector<std::string>{"A4 (210×297mm)"});

    // Landscape A4: no paper matches; choosing A4 makes it portrait again.
    std::swap(page.w, page.h);
    EXPECT_TRUE(matching().empty());
    set_paper_size(s, 1);  // A4 in the model's table
    EXPECT_EQ(page.w, A4_W);
    EXPECT_EQ(s.status, "用紙サイズを A4 (210×297mm) に変更しました。");
    // The highlighted paper again: the message again, but no step.
    s.status.clear();
    const std::size_t before = s.undo_stack.size();
    set_paper_size(s, 1);
    EXPECT_EQ(s.undo_stack.size(), before);
    EXPECT_EQ(s.status, "用紙サイズを A4 (210×297mm) に変更しました。");

    set_paper_size(s, 0);  // A3
    // 297 × 420 mm is about 841.89 × 1190.55 points, which rounds to 842 × 1191.
    EXPECT_EQ(std::lround(page.w), 842);
    EXPECT_EQ(std::lround(page.h), 1191);
    set_landscape(s);
    EXPECT_EQ(std::lround(page.w), 1191);
    EXPECT_EQ(std::lround(page.h), 842);
    // The orientation already shown: nothing, no entry.
    const std::size_t entries = s.undo_stack.size();
    set_landscape(s);
    EXPECT_EQ(s.undo_stack.size(), entries);
    set_portrait(s);
    EXPECT_EQ(std::lround(page.w), 842);
    // A square page turned is the same page: no step.
    page.w = page.h = 300;
    set_landscape(s);
    // The one extra step is set_portrait's. The repeated landscape and the turned square added
    // none.
    EXPECT_EQ(s.undo_stack.size(), entries + 1);
    EXPECT_EQ(page.w, 300.0f);
    // The message from choosing A3 is still there: turning the page writes no status of its own.
    EXPECT_EQ(s.status, "用紙サイズを A3 (297×420mm) に変更しました。");
}

TEST(PageDesign, ZoomResetSetsZoomAndPanAndRecordsNothing) {
    DialogScript script;
    AppState s = scripted_state(script);
    // Both start away from their defaults, so a reset that did nothing would fail.
    s.canvas.zoom = 2.5f;
    s.canvas.pan = Vec2{40, -10};
    reset_zoom(s);
    EXPECT_EQ(s.canvas.zoom, 1.0f);
    EXPECT_EQ(s.canvas.pan, Vec2{});
    EXPECT_TRUE(s.undo_stack.empty());
    EXPECT_EQ(s.status, WELCOME_STATUS);
}

}  // namespace
