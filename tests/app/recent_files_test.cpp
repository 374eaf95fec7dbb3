// "最近使ったファイル": the list kept in the state folder, and the File tab's
// list through the real per-frame update.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/recent_files.h"
#include "base/paths.h"
#include "model/package.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
namespace fs = std::filesystem;
using hm::test_app::Ui;
using hm::test_support::TempDir;

std::string read_text(const fs::path& p) {
    Result<ByteVec> b = read_file(p);
    return b ? std::string(b->begin(), b->end()) : std::string("<unreadable>");
}

TEST(RecentList, NewestFirstOnceAndAtMostTen) {
    std::vector<fs::path> list;
    for (int i = 0; i < 12; ++i) list = with_recent(list, "/d/" + std::to_string(i) + ".hmly");
    ASSERT_EQ(list.size(), RECENT_LIMIT);
    EXPECT_EQ(list.front(), "/d/11.hmly");
    EXPECT_EQ(list.back(), "/d/2.hmly");
    // Again: moved to the front, not listed twice (also under a spelling of the same path).
    list = with_recent(list, "/d/./5.hmly");
    EXPECT_EQ(list.size(), RECENT_LIMIT);
    EXPECT_EQ(list.front(), "/d/./5.hmly");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const fs::path& p) { return p.filename() == "5.hmly"; }), 1);
}

TEST(RecentList, KeptFormReadsBackAndSkipsWhatIsNotAPath) {
    const std::vector<fs::path> list{path_from_utf8("/home/花子/秋の大感謝セール.hmly"), "/tmp/a b.hmly"};
    EXPECT_EQ(parse_recent(recent_text(list)), list);
    // Blank and relative lines, Windows line ends, duplicates; at most ten.
    EXPECT_EQ(parse_recent("\n/x.hmly\r\nrelative.hmly\n\n/x.hmly\n/y.hmly"),
              (std::vector<fs::path>{"/x.hmly", "/y.hmly"}));
    std::string many;
    for (int i = 0; i < 30; ++i) many += "/f" + std::to_string(i) + "\n";
    EXPECT_EQ(parse_recent(many).size(), RECENT_LIMIT);
    EXPECT_TRUE(parse_recent("").empty());
    // A name holding a line break is not written (it would read back as two).
    EXPECT_EQ(recent_text({"/a\nb.hmly", "/c.hmly"}), "/c.hmly\n");
}

class Recent : public Ui {
protected:
    TempDir dir;
    void SetUp() override {
        Ui::SetUp();
        state.recent.file = dir.path / "state" / "hanamori-layout" / "recent";
        state.recent.tell_desktop = [this](const fs::path& p) { told.push_back(p); };
    }
    fs::path saved(const std::string& name) {
        const fs::path p = dir.path / (name + ".hmly");
        EXPECT_TRUE(save_package(new_document(), p)) << name;
        return p;
    }
    std::vector<fs::path> told;
};

TEST_F(Recent, OpenedSavedMissingAndTheLimit) {
    const fs::path a = saved("a"), b = saved("b");
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<fs::path> expect;
    };
    const fs::path c = dir.path / "c.hmly";
    const Step steps[] = {
        {"opened", [&] { open_package_path(state, a); }, {a}},
        {"saved as", [&] { save_to(state, c); }, {c, a}},
        {"opened again", [&] { open_package_path(state, a); }, {a, c}},
        {"saved in place", [&] { save_command(state); }, {a, c}},
        {"a file that could not be opened is not listed",
         [&] { open_package_path(state, dir.path / "none.hmly"); }, {a, c}},
        {"opened b", [&] { open_package_path(state, b); }, {b, a, c}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(state.recent.paths, s.expect) << s.what;
        // Written through at once, and read back the same.
        RecentFiles reread;
        reread.file = state.recent.file;
        load_recent(reread);
        EXPECT_EQ(reread.paths, s.expect) << s.what;
    }
    // The desktop hears of them once the window hands them on, in order.
    EXPECT_TRUE(told.empty());
    tell_desktop_owed(state.recent);
    EXPECT_EQ(told, (std::vector<fs::path>{a, c, a, a, b}));
    EXPECT_TRUE(state.recent.desktop_owed.empty());
    EXPECT_EQ(read_text(state.recent.file), recent_text({b, a, c}));
    // Eleven documents later only ten are kept.
    for (int i = 0; i < 11; ++i) save_to(state, dir.path / ("n" + std::to_string(i) + ".hmly"));
    EXPECT_EQ(state.recent.paths.size(), RECENT_LIMIT);
    EXPECT_EQ(state.recent.paths.front(), dir.path / "n10.hmly");
}

TEST_F(Recent, TheFileTabListsThemAndAMissingOneIsRemovedWithAMessage) {
    const fs::path a = saved("a"), b = saved("b");
    open_package_path(state, a);
    open_package_path(state, b);
    fs::remove(a);
    click("📁 ファイル");
    click("🕘 最近使ったファイル");
    const std::string entry_b = "b.hmly  (" + path_text(dir.path) + ")";
    const std::string entry_a = "a.hmly  (" + path_text(dir.path) + ")";
    ASSERT_TRUE(shown(entry_b.c_str()));
    ASSERT_TRUE(shown(entry_a.c_str()));
    EXPECT_EQ(state.recent.missing, (std::vector<bool>{false, true}));
    // The missing one: off the list (and its file), and a message says why.
    click(entry_a.c_str());
    EXPECT_EQ(state.recent.paths, std::vector<fs::path>{b});
    EXPECT_EQ(read_text(state.recent.file), recent_text({b}));
    EXPECT_NE(state.message.find("ファイルが見つかりません"), std::string::npos);
    EXPECT_NE(state.message.find(path_text(a)), std::string::npos);
    click("OK");
    // One that is there opens; with unsaved work it asks first.
    new_document_command(state);
    insert_text_box(state);
    mark_changed(state);
    click("🕘 最近使ったファイル");
    click(entry_b.c_str());
    EXPECT_EQ(state.prompt.stage, PromptStage::Asking);
    click("保存しない");
    EXPECT_EQ(state.current_path, b);
}

TEST_F(Recent, AnEmptyListSaysSoAndAnUnwritableFolderIsReported) {
    click("📁 ファイル");
    click("🕘 最近使ったファイル");
    EXPECT_TRUE(state.recent.paths.empty());
    // A file where the folder should be: the list still works, the status says why.
    {
        std::ofstream(dir.path / "blocker") << "x";
    }
    state.recent.file = dir.path / "blocker" / "recent";
    const fs::path a = saved("a");
    open_package_path(state, a);
    EXPECT_EQ(state.recent.paths, std::vector<fs::path>{a});
    EXPECT_NE(state.status.find("最近使ったファイルの一覧を保存できませんでした"), std::string::npos) << state.status;
}

}  // namespace
