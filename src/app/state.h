// The shell's one state: the open document, its history, the selection and
// view, the status line, and the work running in the background. Everything
// the window remembers between frames is here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "app/composition.h"
#include "app/eyedropper.h"
#include "app/merge_panel.h"
#include "app/print_preview.h"
#include "app/recent_files.h"
#include "app/text_look.h"
#include "app/user_templates.h"
#include "canvas/view.h"
#include "model/document.h"
#include "pdf_export/preflight.h"
#include "platform/file_lock.h"
#include "recovery/session.h"

namespace hm {

class Thumbnails;  // app/thumbnails.h
struct FontPreviews;

enum class RibbonTab { Home, Insert, PageDesign, File };

inline constexpr const char* WELCOME_STATUS =
    "ようこそ Hanamori Layout へ！ 簡単操作でチラシやカードを作成できます。";
inline constexpr std::size_t HISTORY_LIMIT = 40;

// One named filter of a file dialog ("画像ファイル": png, jpg, …).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

// The native open and save dialogs; tests put scripted answers here.
// Both return nothing when the user cancels.
// What the print dialog chose; pages 1-based, 0 and 0 for all.
struct PrintChoice {
    std::string printer;
    int copies = 1;
    std::uint32_t first_page = 0, last_page = 0;
    // Windows: the printer settings the dialog returned (its DEVMODE).
    std::vector<std::uint8_t> settings;
};

struct FileDialogs {
    std::function<std::optional<std::filesystem::path>(const FileFilter&)> open;
    std::function<std::optional<std::filesystem::path>(const FileFilter&, const std::string& proposed_name)> save;
    // The save dialog starting in `folder` (the open document's); where it
    // is not set, `save` is asked.
    std::function<std::optional<std::filesystem::path>(const FileFilter&, const std::string& proposed_name,
                                                       const std::filesystem::path& folder)>
        save_in;
    // The system's print dialog for a document of that title and page count;
    // not set where the system's printing is not supported.
    std::function<std::optional<PrintChoice>(const std::string& title, std::size_t pages)> print;
};

// Work that runs on a worker thread while the window keeps drawing (a
// Publisher conversion, a big export). Its result is a step that the frame
// applies to the state once the work is done.
using ApplyStep = std::function<void(struct AppState&)>;
struct BackgroundTask {
    std::string label;  // shown in the modal window ("変換中…")
    std::future<ApplyStep> result;
    std::chrono::steady_clock::time_point started;
    // Reading or converting may be dropped at close; a save or export finishes.
    bool cancel_at_close = false;
};

// Objects copied with the bytes of their pictures (so they paste into any
// document), and where they came from.
struct Clip {
    std::vector<Obj> objs;
    std::map<std::string, SharedBytes> images;
    std::uint64_t document = 0;  // AppState::document_serial when copied
    std::size_t page = 0;
    int pastes = 0;  // onto the page they came from, each 10 pt further
    // The system clipboard's text just after the copy: a different text
    // there later is another program's, and pastes as a text box.
    std::optional<std::string> system_text;
    // Names this copy on the system clipboard (another window's differs).
    std::string copy_id;
};

// Characters copied while editing on the page, with their styles. A paste
// into an edited box keeps the styles while the system clipboard still holds
// what this copy put there (another program's text pastes plain).
struct TextClip {
    std::string text;
    std::vector<StyleSpan> spans;  // over `text`, every field filled in
    std::optional<std::string> system_text;  // the clipboard's text just after the copy
};

// A question with answers of its own, in a modal window (a file changed on
// disk, a file another window holds); each answer's step runs once it closed.
struct Question {
    std::string title;
    std::string text;
    std::vector<std::pair<std::string, ApplyStep>> answers;  // button label, step (may be empty)
};

// What the closing prompt is doing.
enum class CloseRequest { None, Asking, Saving, Confirmed };

// "保存しますか？" before unsaved work would be lost (closing the window,
// another document taking over): asking, or saving before going on.
enum class PromptStage { None, Asking, Saving };
// The QR code dialog: what is typed so far, the level chosen and why the
// last try made no code.
struct QrPrompt {
    bool open = false;
    std::string text;
    QrLevel level = QrLevel::M;
    std::string problem;
};

struct SavePrompt {
    PromptStage stage = PromptStage::None;
    std::string question;
    ApplyStep proceed;  // once saved, or on 保存しない
    ApplyStep cancel;   // on キャンセル, a cancelled save dialog or a failed save
    int focus = 0;      // the button Enter answers with: 保存, 保存しない, キャンセル
};

struct AppState {
    Selection selection;
    // zoom, pan, grid, drag fields, textures; the first page shows whole
    CanvasView canvas = [] {
        CanvasView v;
        v.fit = FitRequest::Page;
        return v;
    }();
    Document document = new_document();
    std::vector<Document> undo_stack;  // oldest first
    std::vector<Document> redo_stack;
    // An edit gesture under way: the document when it began, and whether
    // something kept it going in this frame (history.h).
    std::optional<Document> edit_before;
    bool edit_kept = false;
    // Whose gesture it is: a panel control's ImGuiID, 0 for the canvas and commands.
    unsigned edit_owner = 0;
    std::string status = WELCOME_STATUS;
    std::optional<std::filesystem::path> current_path;
    std::size_t current_page = 0;
    bool show_about = false;
    bool show_template_picker = false;
    // "マイテンプレート", and the pictures of pages and templates (made lazily).
    UserTemplates user_templates;
    // A press on a picture frame, which a release without a drag fills; and
    // files dropped on the window, with where the pointer was.
    std::optional<std::uint64_t> frame_pressed;
    std::vector<std::pair<std::filesystem::path, Vec2>> dropped_files;
    std::shared_ptr<Thumbnails> thumbnails;
    // "ショートカットキー一覧" (F1).
    bool show_shortcuts = false;
    // 「プロパティ」 from the page's menu: the panel takes the focus once.
    bool focus_properties = false;
    // The page's right-click menu: asked to open in this frame, on the
    // object under the pointer (none: the empty page).
    bool page_menu_requested = false;
    std::optional<std::uint64_t> page_menu_object;
    // "書式のコピー"'s look, and the look of the last text box the user
    // styled in this document, which new boxes start with.
    std::optional<TextLook> format_clip;
    std::optional<TextLook> last_text_look;
    // Colours chosen lately (newest first), and the full picker's colour
    // while it is open, remembered once it closes.
    std::vector<Rgba> recent_colours;
    std::optional<Rgba> picked_colour;
    // The palette's "スポイト" waiting for its click on the page, or its colour.
    Eyedropper eyedropper;
    QrPrompt qr_prompt;
    RibbonTab ribbon_tab = RibbonTab::Home;
    // The left panel shows the page's objects instead of the pages.
    bool show_object_list = false;
    // The page the pages list last scrolled to; it follows the current page.
    std::size_t pages_list_shown = static_cast<std::size_t>(-1);

    // Changed since it was last saved, opened or made: the title shows it
    // and closing asks before the work is lost.
    bool changed = false;
    CloseRequest close = CloseRequest::None;
    SavePrompt prompt;

    // Recovery copies of unsaved work (off in tests unless they start one),
    // and the copies of ended processes offered at start ("作業の復元").
    RecoverySession recovery;
    std::vector<RecoveryCopy> recovery_offers;
    // What the "作業の復元" window said of a copy that could not be restored.
    std::string recovery_message;

    // The file of current_path as this window holds it: the lock (none when
    // opened read-only or while another window holds it), the time and size
    // when it was opened or last saved, and whether saving must ask for a
    // new name.
    FileLock file_lock;
    std::optional<FileStamp> file_stamp;
    bool read_only = false;
    std::optional<Question> question;

    // A message window with "OK" (a start-up file that could not be opened).
    std::string message;

    // The preflight's findings while "印刷前チェック" is shown.
    std::optional<std::vector<PreflightFinding>> print_check;
    // "PDF/X-1a (CMYK)" chosen there instead of "PDF/X-4 (標準)".
    bool print_x1a = false;
    // "差し込み印刷" and "印刷プレビュー" (merge_panel.h, print_preview.h).
    MergePanel merge;
    PrintPreview print_preview;
    // The CMYK preview's proof, made the first time it is turned on and
    // kept for the next (CanvasView::cmyk_preview holds it while on).
    std::shared_ptr<const SoftProof> soft_proof;

    FileDialogs dialogs;
    // "最近使ったファイル" (not kept anywhere unless its file is set).
    RecentFiles recent;
    SystemClipboard system_clipboard;
    // The input method's open composition (the window feeds it; text edited
    // on the canvas shows it at the caret), and what the window asks of it.
    InputMethod ime;
    // The text field that had the keyboard in this frame, for showing it there.
    TextField text_field;
    std::optional<Clip> clip;
    std::optional<TextClip> text_clip;
    // Counts documents taking over, so a clip knows its own.
    std::uint64_t document_serial = 0;
    std::optional<BackgroundTask> task;
    // Tests run the background work inline, in the call that starts it.
    bool run_tasks_inline = false;
    // The font folders' scan: the window starts it at start-up; a state
    // driven without the window starts it at its first canvas frame.
    bool font_scan_started = false;
    // The family last chosen in the panel for this document: new text boxes take it.
    std::string last_font;
    // What the font list's search box holds.
    std::string font_query;
    // The font list's names in their own faces (font_previews() makes it).
    std::shared_ptr<FontPreviews> font_previews;
};

void set_status(AppState& state, std::string text);

// The font list's previews, made on first use.
FontPreviews& font_previews(AppState& state);

// The document was edited: the unsaved mark, and a recovery copy owed.
void mark_changed(AppState& state);
// Once a frame: hands a due recovery copy to its writer, and says in the
// status line when writing one failed.
void recovery_tick(AppState& state);

// Another document takes over: the old one goes into the history, page 0,
// no selection, the given package path, no textures, the status text.
void replace_document(AppState& state, Document doc, std::optional<std::filesystem::path> path,
                      std::string status);

// The page shown and edited, or null when the document has none there.
Page* current_page(AppState& state);
const Page* current_page(const AppState& state);

// The selected object when it is the only one and on the current page.
Obj* selected_object(AppState& state);
// The selected objects that are on the current page, in page order.
std::vector<Obj*> selected_objects(AppState& state);

// ---- Background work --------------------------------------------------------

// Runs `work` on a worker thread (or inline when the state says so); the step
// it returns is applied by poll_task in the frame where it arrives.
void start_task(AppState& state, std::string label, std::function<ApplyStep()> work);
bool busy(const AppState& state);
// Applies a finished task; true while one is still running.
bool poll_task(AppState& state);
// Waits for the task and applies it.
void finish_task(AppState& state);

// What the title names: the document's title, or its file's name while the
// title is a new document's "無題" (or empty).
std::string document_name(const AppState& state);
// The window title: the document's name, then the program's; a leading "●"
// while there are unsaved changes.
std::string window_title(const AppState& state);

}  // namespace hm
