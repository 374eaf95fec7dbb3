// The template gallery through the real per-frame update: the pictures
// drawn off the frame and kept, the groups, "テンプレートとして保存" and
// "マイテンプレート" with a damaged file in it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/template_gallery.h"
#include "app/thumbnails.h"
#include "app/user_templates.h"
#include "base/paths.h"
#include "fonts/fonts.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "support/test_support.h"
#include "templates/templates.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
namespace fs = std::filesystem;
using hm::test_app::Ui;
using hm::test_support::TempDir;

// Pixels of a drawn page that are not (nearly) white.
std::size_t inked(const RenderedPage& p) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        if (p.rgba[i] < 200 || p.rgba[i + 1] < 200 || p.rgba[i + 2] < 200) ++n;
    return n;
}

TEST(Thumbnail, PageAtSmallSizeKeepsItsShapeAndInk) {
    struct Case {
        int index;
        int w, h;          // expected pixels, ±1
        bool blank;
    };
    const int a4_w = static_cast<int>(THUMBNAIL_SIDE * A4_W / A4_H + 0.5f);
    for (const Case& c : {Case{0, a4_w, THUMBNAIL_SIDE, true}, Case{1, a4_w, THUMBNAIL_SIDE, false},
                          Case{6, THUMBNAIL_SIDE, THUMBNAIL_SIDE * 55 / 91, false}}) {
        SCOPED_TRACE(c.index);
        Result<RenderedPage> p = render_thumbnail(make_template(c.index), 0, THUMBNAIL_SIDE, font_registry());
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_NEAR(p->width, c.w, 1);
        EXPECT_NEAR(p->height, c.h, 1);
        if (c.blank) EXPECT_EQ(inked(*p), 0u);
        else EXPECT_GT(inked(*p), static_cast<std::size_t>(p->width * p->height / 50));
    }
    // A later page alone; a page that is not there is an error, not a crash.
    Document two = make_template(1);
    two.pages.push_back(two.pages[0]);
    two.pages[1].bg = BgColor{Rgba{0, 0, 0, 255}};
    two.pages[1].objs.clear();
    Result<RenderedPage> black = render_thumbnail(two, 1, 40, font_registry());
    ASSERT_TRUE(black);
    EXPECT_GT(inked(*black), static_cast<std::size_t>(black->width * black->height * 9 / 10));
    EXPECT_FALSE(render_thumbnail(two, 2, 40, font_registry()));

    // A write-over document's page shows its page of the base PDF.
    Result<ByteVec> base = build_pdf_bytes(two, font_registry());
    ASSERT_TRUE(base);
    auto over = open_pdf_for_overlay("base.pdf", share_bytes(*base), OverlayOpen::OpenCommand);
    ASSERT_TRUE(over) << over.error().text;
    ASSERT_EQ(over->pages.size(), 2u);
    Result<RenderedPage> second = render_thumbnail(*over, 1, 40, font_registry());
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_GT(inked(*second), static_cast<std::size_t>(second->width * second->height * 9 / 10));
    Result<RenderedPage> first = render_thumbnail(*over, 0, 40, font_registry());
    ASSERT_TRUE(first);
    EXPECT_LT(inked(*first), static_cast<std::size_t>(first->width * first->height / 2));
}

TEST(UserTemplateNames, StemsEveryFileSystemTakes) {
    const std::pair<const char*, const char*> cases[] = {
        {"夏祭りのお知らせ", "夏祭りのお知らせ"}, {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"", "マイテンプレート"},             {"無題", "マイテンプレート"},
        {"  名刺. ", "名刺"},                   {"..", "マイテンプレート"},
        {"行\n改", "行_改"},
    };
    for (const auto& [title, stem] : cases) EXPECT_EQ(template_file_stem(title), stem) << title;
    EXPECT_EQ(linux_templates_folder("/x/data", "/home/u"), fs::path("/x/data/hanamori-layout/templates"));
    EXPECT_EQ(linux_templates_folder("relative", "/home/u"), fs::path("/home/u/.local/share/hanamori-layout/templates"));
    EXPECT_EQ(linux_templates_folder(std::nullopt, std::nullopt), fs::path());
}

class Gallery : public Ui {
protected:
    TempDir dir;
    fs::path folder;
    std::size_t pages_drawn = 0;  // the pages panel's pictures, drawn by the same worker
    void SetUp() override {
        Ui::SetUp();
        folder = dir.path / "data" / "hanamori-layout" / "templates";
        state.user_templates.folder = folder;
        until_drawn();
        pages_drawn = state.thumbnails ? state.thumbnails->drawn() : 0;
    }
    std::size_t drawn() const { return (state.thumbnails ? state.thumbnails->drawn() : 0) - pages_drawn; }
    // Frames until the thumbnails' worker has nothing left to draw.
    void until_drawn() {
        for (int i = 0; i < 3000; ++i) {
            h.frame();
            if (state.thumbnails && !state.thumbnails->busy()) {
                h.frames(2);
                if (!state.thumbnails->busy()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "thumbnails still drawing";
    }
    // Scrolls the gallery down until `label` is in view, then clicks it.
    void click_card(const char* label) {
        h.frames(2);
        for (int i = 0; i < 60 && !shown(label); ++i) {
            const ImVec2 at = centre_of("🎉 テンプレートから新規作成");
            h.io().AddMousePosEvent(at.x, at.y);
            h.io().AddMouseWheelEvent(0, -2);
            h.frames(2);
        }
        click(label);
    }
    void open_gallery() {
        click("➕ 挿入");
        click("🎉 テンプレートから選ぶ...");
        until_drawn();
    }
};

TEST_F(Gallery, EveryTemplateDrawnOnceOffTheFrameAndGrouped) {
    open_gallery();
    ASSERT_TRUE(state.thumbnails);
    EXPECT_EQ(drawn(), static_cast<std::size_t>(TEMPLATE_COUNT));
    // Every template is in one of the groups, and every group has some.
    for (const char* group : TEMPLATE_GROUPS)
        EXPECT_TRUE(std::any_of(template_catalogue().begin(), template_catalogue().end(),
                                [&](const TemplateInfo& t) { return std::string_view(t.group) == group; }))
            << group;
    for (int i = 0; i < TEMPLATE_COUNT; ++i) {
        const TemplateInfo& t = template_catalogue()[static_cast<std::size_t>(i)];
        EXPECT_NE(std::find(TEMPLATE_GROUPS.begin(), TEMPLATE_GROUPS.end(), std::string_view(t.group)), TEMPLATE_GROUPS.end());
        EXPECT_EQ(state.thumbnails->problem("template:" + std::to_string(i)), "");
    }
    // The first card is the blank page's, as the list's first entry was.
    EXPECT_EQ(h.find("このテンプレートを使う")->label, std::string("このテンプレートを使う##") + template_catalogue()[0].name);
    // Closed and opened again: the pictures are the session's, not drawn anew.
    click("キャンセル");
    EXPECT_FALSE(state.show_template_picker);
    open_gallery();
    EXPECT_EQ(drawn(), static_cast<std::size_t>(TEMPLATE_COUNT));
    // A picture's button makes the document, as the old list did.
    click_card("このテンプレートを使う##💼 シンプルビジネス名刺 (名刺)");
    EXPECT_FALSE(state.show_template_picker);
    EXPECT_EQ(state.document.pages[0].w, make_template(3).pages[0].w);
    EXPECT_EQ(state.status, "💼 シンプルビジネス名刺 (名刺) テンプレートを作成しました！");
}

TEST_F(Gallery, SavedTemplateIsListedAndMakesTheDocument) {
    state.document = make_template(1);
    state.document.title = "夏祭り";
    const Document saved = state.document;
    until_drawn();  // the new page's picture
    pages_drawn = state.thumbnails->drawn();
    open_gallery();
    click("テンプレートとして保存");
    until_drawn();
    ASSERT_TRUE(fs::is_regular_file(folder / path_from_utf8("夏祭り.hmly")));
    EXPECT_EQ(state.status, "テンプレートとして保存しました: 夏祭り");
    // The same name again is kept beside the first, not over it.
    click("テンプレートとして保存");
    until_drawn();
    EXPECT_TRUE(fs::is_regular_file(folder / path_from_utf8("夏祭り (2).hmly")));
    ASSERT_EQ(state.user_templates.list.size(), 2u);
    EXPECT_EQ(state.thumbnails->problem("user:" + path_text(folder / path_from_utf8("夏祭り.hmly"))), "");
    EXPECT_EQ(drawn(), static_cast<std::size_t>(TEMPLATE_COUNT) + 2);

    // Listed again from the folder after a close, and chosen: a new document
    // with no file, the history keeping the old one.
    click("キャンセル");
    state.document = new_document();
    state.changed = false;
    open_gallery();
    ASSERT_EQ(state.user_templates.list.size(), 2u);
    click_card("このテンプレートを使う##夏祭り");
    EXPECT_FALSE(state.show_template_picker);
    EXPECT_TRUE(same_content(state.document, saved));
    EXPECT_FALSE(state.current_path);
    EXPECT_EQ(state.status, "夏祭り テンプレートを作成しました！");
}

TEST_F(Gallery, DamagedTemplateStaysListedGreyedWithItsReason) {
    fs::create_directories(folder);
    ASSERT_TRUE(save_package(make_template(3), folder / "good.hmly"));
    std::ofstream(folder / "broken.hmly") << "not a zip at all";
    std::ofstream(folder / "notes.txt") << "not a template";
    open_gallery();
    ASSERT_EQ(state.user_templates.list.size(), 2u);
    const UserTemplate& broken = state.user_templates.list[0];
    EXPECT_EQ(broken.name, "broken");
    EXPECT_FALSE(broken.doc);
    EXPECT_TRUE(broken.problem.starts_with("読み込めませんでした: ")) << broken.problem;
    // Its button is greyed: a click does nothing.
    const Document before = state.document;
    click_card("このテンプレートを使う##broken");
    EXPECT_TRUE(state.show_template_picker);
    EXPECT_TRUE(same_content(state.document, before));
    // The good one beside it works.
    click_card("このテンプレートを使う##good");
    EXPECT_FALSE(state.show_template_picker);
    EXPECT_TRUE(same_content(state.document, make_template(3)));
}

TEST_F(Gallery, AFolderThatCannotBeWrittenSaysSo) {
    // A file where the folder should be.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "x";
    open_gallery();
    click("テンプレートとして保存");
    h.frames(2);
    EXPECT_TRUE(state.status.starts_with("テンプレートを保存できませんでした: ")) << state.status;
    EXPECT_TRUE(state.user_templates.list.empty());
}

}  // namespace
