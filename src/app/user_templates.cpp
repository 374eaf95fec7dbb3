/*
 * Keeps the user's templates as package files in one folder and connects them to the application
 * state. The upper functions work only on paths, titles and documents; the last three take
 * AppState, and two of them wrap the file work in tasks. A task works on copies taken beforehand
 * and returns a step that receives the state, so the file work itself never touches AppState.
 * Saving ends by asking for a new listing, and choosing reads only from the list already in the
 * state.
 */
#include "app/user_templates.h"

#include <algorithm>
#include <cstdlib>

#include "app/commands.h"
#include "app/frame.h"
#include "app/state.h"
#include "base/paths.h"
#include "model/package.h"

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_FOLDER_TEXT = "テンプレートの保存先フォルダーが決められません";
constexpr const char* EXTENSION = ".hmly";

// A relative path would make the folder depend on the current directory, so it counts as unset, as
// does an empty value.
bool absolute_text(const std::optional<std::string>& v) { return v && !v->empty() && fs::path(*v).is_absolute(); }

}  // namespace

fs::path linux_templates_folder(const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home) {
    if (absolute_text(xdg_data_home)) return fs::path(*xdg_data_home) / "hanamori-layout" / "templates";
    if (absolute_text(home)) return fs::path(*home) / ".local" / "share" / "hanamori-layout" / "templates";
    return {};
}

Result<fs::path> user_templates_folder() {
#ifdef _WIN32
    // The wide call keeps characters of the profile path that the narrow code page may lack.
    const wchar_t* v = _wgetenv(L"APPDATA");
    if (!v || !*v) return make_error(ErrorKind::NotFound, NO_FOLDER_TEXT, "APPDATA is not set");
    return fs::path(v) / L"Hanamori Layout" / L"templates";
#else
    const auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    fs::path folder = linux_templates_folder(env("XDG_DATA_HOME"), env("HOME"));
    if (folder.empty())
        return make_error(ErrorKind::NotFound, NO_FOLDER_TEXT, "neither XDG_DATA_HOME nor HOME is an absolute path");
    return folder;
#endif
}

std::string template_file_stem(const std::string& title) {
    std::string out;
    for (char c : title) {
        // Where char is signed, UTF-8 bytes above 0x7F are negative and would count as below 0x20;
        // as unsigned they are kept.
        const auto u = static_cast<unsigned char>(c);
        // Windows refuses these in names; a control character is nobody's name.
        out += (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) ? '_' : c;
    }
    // Windows drops trailing dots and spaces; "." and ".." name folders.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    // Runs after trimming, so a title of only dots and spaces also gets the default; "a/b. " has
    // become "a_b" by here.
    if (out.empty() || out == "無題") out = "マイテンプレート";
    return out;
}

Result<std::vector<UserTemplate>> read_user_templates(const fs::path& folder) {
    std::vector<UserTemplate> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    std::vector<fs::path> files;
    // A failed step sets ec and ends the loop; the check after it then drops the partial list and
    // reports the error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != EXTENSION || p.filename().string().starts_with(".")) continue;
        files.push_back(p);
    }
    if (ec) return make_error(ErrorKind::Unreadable, "テンプレートのフォルダーを読めませんでした", path_text(folder) + ": " + ec.message());
    // Directory order is unspecified, so sorting comes before the cut; otherwise the limit would
    // keep an arbitrary set.
    std::sort(files.begin(), files.end());
    if (files.size() > USER_TEMPLATE_LIMIT) files.resize(USER_TEMPLATE_LIMIT);
    for (const fs::path& p : files) {
        UserTemplate t;
        t.path = p;
        t.name = path_text(p.stem());
        Result<Document> doc = load_package(p);
        // A package without pages becomes an entry with a problem too, so no template offers an
        // empty document.
        if (doc && doc->pages.empty()) doc = make_error(ErrorKind::Damaged, "ページがありません");
        if (doc) t.doc = std::move(*doc);
        else t.problem = "読み込めませんでした: " + doc.error().text;
        out.push_back(std::move(t));
    }
    return out;
}

Result<fs::path> save_user_template(const Document& doc, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error(ErrorKind::Unwritable, "テンプレートのフォルダーを作れませんでした", path_text(folder) + ": " + ec.message());
    const std::string stem = template_file_stem(doc.title);
    fs::path target;
    for (int n = 1; n <= 999; ++n) {
        const std::string name = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        target = folder / path_from_utf8(name + EXTENSION);
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        if (!fs::exists(fs::symlink_status(target, ec))) break;
        // Stays empty only when all 999 names are taken, which is what the check after the loop
        // tests.
        target.clear();
    }
    if (target.empty()) return make_error(ErrorKind::Unwritable, "同じ名前のテンプレートが多すぎます", stem);
    if (Status st = save_package(doc, target); !st) return st.error();
    return target;
}

void list_user_templates(AppState& state) {
    UserTemplates& t = state.user_templates;
    t.listed = true;
    if (t.folder.empty() || busy(state)) return;
    const fs::path folder = t.folder;
    start_task(state, "テンプレートを読み込み中", [folder]() -> ApplyStep {
        Result<std::vector<UserTemplate>> read = read_user_templates(folder);
        // Copies of the returned step share this one result instead of copying every document in
        // it.
        auto shared = std::make_shared<Result<std::vector<UserTemplate>>>(std::move(read));
        return [shared](AppState& s) {
            if (*shared) {
                s.user_templates.list = std::move(**shared);
                s.user_templates.problem.clear();
            } else {
                s.user_templates.list.clear();
                s.user_templates.problem = shared->error().text;
            }
        };
    });
}

void save_as_template(AppState& state) {
    if (busy(state)) return;
    if (state.user_templates.folder.empty()) {
        if (Result<fs::path> f = user_templates_folder()) state.user_templates.folder = *f;
        else {
            set_status(state, "テンプレートを保存できませんでした: " + f.error().text);
            return;
        }
    }
    const fs::path folder = state.user_templates.folder;
    // A snapshot: the task writes this copy, whatever happens to the open document meanwhile.
    Document doc = state.document;
    start_task(state, "テンプレートを保存中", [folder, doc = std::move(doc)]() -> ApplyStep {
        Result<fs::path> saved = save_user_template(doc, folder);
        if (!saved) {
            std::string text = "テンプレートを保存できませんでした: " + saved.error().text;
            return [text](AppState& s) { set_status(s, text); };
        }
        std::string name = path_text(saved->stem());
        return [name](AppState& s) {
            set_status(s, "テンプレートとして保存しました: " + name);
            list_user_templates(s);
        };
    });
}

void choose_user_template(AppState& state, std::size_t index) {
    const auto& list = state.user_templates.list;
    if (index >= list.size() || !list[index].doc) return;
    // Copied so that the step does not depend on the list, which a new listing may replace before
    // the question is answered.
    Document doc = *list[index].doc;
    std::string status = list[index].name + " テンプレートを作成しました！";
    ask_before_replacing(state, [doc = std::move(doc), status](AppState& s) {
        replace_document(s, doc, std::nullopt, status);
        hold_file(s, std::nullopt);
        s.show_template_picker = false;
    });
}

}  // namespace hm
