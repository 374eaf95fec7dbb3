// The print export behind its preflight window, and the recovery copies
// offered at start: written by one process, restored by the next.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app_fixture.h"
#include "ui_fixture.h"
#include "model/package.h"
#include "support/test_support.h"
#include "templates/templates.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::scripted_state;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

TEST(PrintCommand, FindingsFirstThenTheSaveDialogThenThePrintPdf) {
    TempDir dir("hm_app_print_");
    DialogScript script;
    // The scripted answer to the save dialog, used only once the findings have been accepted.
    script.answers = {dir / "flyer_印刷用.pdf"};
    AppState s = scripted_state(script);
    s.document = make_template(1);

    // Cancelled at the findings: no dialog, nothing written.
    print_pdf_command(s);
    ASSERT_TRUE(s.print_check);
    // Resetting print_check stands for closing the window. The command itself only fills this
    // field, so nothing has been asked up to here.
    s.print_check.reset();
    EXPECT_TRUE(script.asked.empty());

    print_pdf_command(s);
    ASSERT_TRUE(s.print_check);
    print_check_accepted(s);
    EXPECT_FALSE(s.print_check);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].first, "PDF ドキュメント");
    EXPECT_EQ(script.asked[0].second, s.document.title + "_印刷用.pdf");
    EXPECT_EQ(s.status, "PDFを出力しました: " + (dir / "flyer_印刷用.pdf").string());
    // This check needs the pdfinfo tool on the machine. Its output is added to the failure
    // message, so a missing tool shows there too.
    const auto r = hm::test_support::run_command("pdfinfo -box " + hm::test_support::quote(dir / "flyer_印刷用.pdf"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("TrimBox"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PDF/X-4"), std::string::npos) << r.out;
}

// "PDF/X-1a (CMYK)" in the findings window: its own findings, then a CMYK
// file; back to X-4, the findings of X-4 again.
TEST(PrintCommand, TheX1aChoiceChecksAndWritesCmyk) {
    TempDir dir("hm_app_x1a_");
    DialogScript script;
    script.answers = {dir / "x1a.pdf"};
    AppState s = scripted_state(script);
    s.document = make_template(1);
    TextBox small;
    small.text = "小さな赤";
    small.size = 6;
    small.color = {220, 30, 30, 255};
    s.document.pages[0].objs.push_back(Obj{allocate_id(s.document), {100, 300, 200, 30}, small, LockState::Free});
    auto thin = [&s] {
        int n = 0;
        for (const PreflightFinding& f : *s.print_check) n += f.kind == FindingKind::ThinRichText;
        return n;
    };
    print_pdf_command(s);
    ASSERT_TRUE(s.print_check);
    EXPECT_EQ(thin(), 0);
    choose_print_format(s, true);
    ASSERT_TRUE(s.print_check);
    EXPECT_EQ(thin(), 1);
    choose_print_format(s, false);
    EXPECT_EQ(thin(), 0);
    choose_print_format(s, true);
    print_check_accepted(s);
    EXPECT_EQ(s.status, "PDFを出力しました: " + (dir / "x1a.pdf").string());
    const auto r = hm::test_support::run_command("pdfinfo " + hm::test_support::quote(dir / "x1a.pdf"));
    EXPECT_NE(r.out.find("PDF version:     1.3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PDF subtype:    PDF/X-1:2001"), std::string::npos) << r.out;
}

// A child process edits a document and ends without saving, as a crash
// would leave it: its copy is on disk, its process gone.
void leave_copy_from_another_process(const fs::path& folder, const std::optional<fs::path>& path) {
    // A real second process is needed because a copy is offered only once the process that wrote
    // it has gone.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AppState s;
        s.recovery = start_recovery_session(folder);
        s.current_path = path;
        insert_text_box(s);
        // The clock is passed in, so a time 30 seconds ahead makes the copy due without any
        // waiting.
        recovery_frame(s.recovery, std::chrono::steady_clock::now() + std::chrono::seconds(30), s.document,
                       s.current_path);
        // Finish before reading the stats: the write has to be over for last_error to tell how it
        // went.
        s.recovery.writer->finish();
        // _exit skips destructors and exit handlers, so the child ends without an orderly shutdown
        // and never runs the rest of the parent's tests. The exit code carries the result of the
        // write, 0 for success.
        _exit(s.recovery.writer->stats().last_error ? 1 : 0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id would still exist, and the copy
    // could look as if it belonged to a running program.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RecoveryWindow, RestoreGivesTheWorkBackWithItsFileAndTheUnsavedMark) {
    TempDir dir("hm_app_recover_");
    const fs::path folder = dir / "recovery", file = dir / "mine.hmly";
    // The same folder serves both passes, so each must leave it without copies or the next would
    // find two offers instead of one.
    for (const std::optional<fs::path>& path : {std::optional<fs::path>{}, std::optional<fs::path>{file}}) {
        SCOPED_TRACE(path ? "with a file" : "never saved");
        leave_copy_from_another_process(folder, path);
        DialogScript script;
        AppState s = scripted_state(script);
        s.recovery = start_recovery_session(folder);
        offer_recovery_copies(s);
        ASSERT_EQ(s.recovery_offers.size(), 1u);
        restore_recovery_copy(s, 0);
        EXPECT_TRUE(s.recovery_offers.empty());
        ASSERT_EQ(s.document.pages.size(), 1u);
        ASSERT_EQ(s.document.pages[0].objs.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<TextBox>(s.document.pages[0].objs[0].kind));
        EXPECT_EQ(s.current_path, path);
        // The restored work is in no file of the user's yet, so it counts as changed, while the
        // history starts empty.
        EXPECT_TRUE(s.changed);
        EXPECT_TRUE(s.undo_stack.empty());
        EXPECT_TRUE(s.redo_stack.empty());
        // Saved: the copy goes, and nothing is offered any more.
        if (path) {
            save_command(s);
            EXPECT_TRUE(fs::exists(file));
            EXPECT_FALSE(s.changed);
            // Wait for the writer here, so that the copy's removal is complete before the next
            // session lists the folder.
            s.recovery.writer->finish();
        } else {
            s.recovery.writer->finish();
            // Without a path there is no plain save to clear the copy, so the test removes it by
            // hand.
            for (auto& c : list_copies(folder, CopyCheck::Records)) ASSERT_TRUE(remove_copy(c.slot).ok());
        }
        AppState next;
        next.recovery = start_recovery_session(folder);
        offer_recovery_copies(next);
        EXPECT_TRUE(next.recovery_offers.empty());
    }
}

TEST(RecoveryWindow, TheStartUpFileOpensFirstAndStaysAfterDiscardOrLater) {
    TempDir dir("hm_app_recover_");
    const fs::path folder = dir / "recovery", startup = dir / "startup.hmly";
    ASSERT_TRUE(save_package(make_template(3), startup).ok());
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "破棄する" : "後で");
        leave_copy_from_another_process(folder, std::nullopt);
        DialogScript script;
        AppState s = scripted_state(script);
        s.recovery = start_recovery_session(folder);
        offer_recovery_copies(s);
        ASSERT_EQ(s.recovery_offers.size(), 1u);
        open_startup_file(s, startup);
        EXPECT_EQ(s.current_path, startup);
        EXPECT_EQ(s.recovery_offers.size(), 1u);
        if (discard) discard_recovery_copy(s, 0);
        else postpone_recovery(s);
        EXPECT_TRUE(s.recovery_offers.empty());
        EXPECT_EQ(s.current_path, startup);
        EXPECT_TRUE(same_content(s.document, *load_package(startup)));
        AppState next;
        next.recovery = start_recovery_session(folder);
        offer_recovery_copies(next);
        // "後で" keeps the copy for the next start; "破棄する" removes it.
        EXPECT_EQ(next.recovery_offers.size(), discard ? 0u : 1u);
        for (auto& c : list_copies(folder, CopyCheck::Records)) ASSERT_TRUE(remove_copy(c.slot).ok());
    }
}

// Through the real frame: the offer stands over the open file as a modal
// window; the ribbon, the keys and the canvas take nothing until it is
// answered; a restore reads in the background under the busy cover.
class RecoveryUi : public hm::test_app::Ui {};

TEST_F(RecoveryUi, OfferIsModalOverTheStartUpFileAndRestoreRunsAsATask) {
    TempDir dir("hm_app_recover_ui_");
    const fs::path folder = dir / "recovery", startup = dir / "natsumatsuri-flyer.hmly";
    ASSERT_TRUE(save_package(make_template(1), startup).ok());
    leave_copy_from_another_process(folder, std::nullopt);
    state.recovery = start_recovery_session(folder);
    offer_recovery_copies(state);
    ASSERT_EQ(state.recovery_offers.size(), 1u);
    open_startup_file(state, startup);
    h.frames(3);
    EXPECT_EQ(state.current_path, startup);
    ASSERT_TRUE(shown("後で"));
    const std::size_t objects = state.document.pages[0].objs.size();
    ASSERT_GT(objects, 0u);

    // Behind the modal window: a ribbon button, Ctrl+A and Delete, a click on the page.
    h.click("🔤 テキスト追加");
    h.frames(2);
    h.io().AddKeyEvent(ImGuiMod_Ctrl, true);
    h.io().AddKeyEvent(ImGuiKey_A, true);
    h.frame();
    h.io().AddKeyEvent(ImGuiKey_A, false);
    h.io().AddKeyEvent(ImGuiMod_Ctrl, false);
    h.frame();
    h.io().AddKeyEvent(ImGuiKey_Delete, true);
    h.frame();
    h.io().AddKeyEvent(ImGuiKey_Delete, false);
    h.frames(2);
    EXPECT_EQ(state.document.pages[0].objs.size(), objects);
    EXPECT_TRUE(state.selection.empty());
    EXPECT_TRUE(state.undo_stack.empty());
    EXPECT_TRUE(shown("後で"));

    // 復元する: a task of its own, with the modal busy window meanwhile.
    state.run_tasks_inline = false;
    click("復元する");
    EXPECT_TRUE(busy(state));
    finish_task(state);
    h.frames(3);
    EXPECT_FALSE(shown("後で"));
    EXPECT_TRUE(state.recovery_offers.empty());
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TextBox>(state.document.pages[0].objs[0].kind));
    EXPECT_FALSE(state.current_path);
    EXPECT_TRUE(state.changed);
    // The file is untouched, and the window takes input again.
    EXPECT_EQ(load_package(startup)->pages[0].objs.size(), objects);
    state.run_tasks_inline = true;
    click("🔤 テキスト追加");
    EXPECT_EQ(state.document.pages[0].objs.size(), 2u);
    state.recovery.writer->finish();
}

TEST(RecoveryCopies, AWriteThatFailsIsSaidInTheStatusLineOnce) {
    TempDir dir("hm_app_recover_");
    // The folder cannot be made: a file stands where its parent should be.
    hm::test_support::write_bytes(dir / "taken", {'x'});
    DialogScript script;
    AppState s = scripted_state(script);
    s.recovery = start_recovery_session(dir / "taken" / "recovery");
    insert_text_box(s);
    // The failure happens in the writer and does not reach the status line from here. It is
    // recovery_tick that picks it up.
    recovery_frame(s.recovery, std::chrono::steady_clock::now() + std::chrono::seconds(30), s.document,
                   s.current_path);
    s.recovery.writer->finish();
    recovery_tick(s);
    // rfind with position 0 tests for a prefix. The rest of the message, the reason, is left open
    // and printed on failure.
    EXPECT_EQ(s.status.rfind("復元用のコピーを保存できませんでした: ", 0), 0u) << s.status;
    // Told once; the next message is not overwritten by the same failure.
    set_status(s, "next");
    recovery_tick(s);
    EXPECT_EQ(s.status, "next");
}

TEST(RecoveryWindow, ADamagedCopyCanOnlyBeDiscarded) {
    TempDir dir("hm_app_recover_");
    const fs::path folder = dir / "recovery";
    leave_copy_from_another_process(folder, std::nullopt);
    // Cut the package short.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".hmly") fs::resize_file(e.path(), 40);
    DialogScript script;
    AppState s = scripted_state(script);
    s.recovery = start_recovery_session(folder);
    offer_recovery_copies(s);
    // A copy cut to 40 bytes is still listed: the damage comes to light only when a restore tries
    // to read the package.
    ASSERT_EQ(s.recovery_offers.size(), 1u);
    // A failed restore keeps the offer and marks it with the error, so it can still be discarded,
    // and the open document stays as it was.
    restore_recovery_copy(s, 0);
    ASSERT_EQ(s.recovery_offers.size(), 1u);
    EXPECT_TRUE(s.recovery_offers[0].error);
    EXPECT_EQ(s.recovery_message.rfind("復元できませんでした: ", 0), 0u) << s.recovery_message;
    EXPECT_TRUE(s.document.pages[0].objs.empty());
    discard_recovery_copy(s, 0);
    EXPECT_TRUE(s.recovery_offers.empty());
    EXPECT_TRUE(list_copies(folder, CopyCheck::Records).empty());
}

}  // namespace
