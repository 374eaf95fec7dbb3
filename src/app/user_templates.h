// "マイテンプレート": documents the user saved as templates, kept as
// packages in their data folder ($XDG_DATA_HOME/hanamori-layout/templates,
// %APPDATA%\Hanamori Layout\templates). The folder is read and written in
// background tasks, never in a frame; a file that cannot be read stays in
// the list, greyed, with the reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/document.h"

namespace hm {

struct AppState;

// At most this many are listed (a folder of thousands is not a gallery).
inline constexpr std::size_t USER_TEMPLATE_LIMIT = 200;

struct UserTemplate {
    std::filesystem::path path;
    std::string name;              // the file's name without ".hmly"
    std::optional<Document> doc;   // none when it could not be read
    std::string problem;           // why not
};

struct UserTemplates {
    // Where they are kept; empty: nowhere (tests, no data folder).
    std::filesystem::path folder;
    std::vector<UserTemplate> list;  // by name
    // The folder was read since the gallery opened (or a read is under way).
    bool listed = false;
    // Why the folder could not be read, or empty.
    std::string problem;
};

// Linux: XDG_DATA_HOME/hanamori-layout/templates, or
// HOME/.local/share/hanamori-layout/templates when the variable is unset or
// not absolute; empty when neither gives an absolute folder.
std::filesystem::path linux_templates_folder(const std::optional<std::string>& xdg_data_home,
                                             const std::optional<std::string>& home);
// This machine's folder (not created here); Windows: %APPDATA%\Hanamori Layout\templates.
Result<std::filesystem::path> user_templates_folder();

// A file name for a template called `title`: characters no file system
// takes become "_", blank gives "マイテンプレート"; no extension.
std::string template_file_stem(const std::string& title);

// The folder's packages read (I/O: a worker's). A missing folder is an empty list.
Result<std::vector<UserTemplate>> read_user_templates(const std::filesystem::path& folder);

// Writes `doc` into `folder` as "<stem>.hmly", or "<stem> (2).hmly" … when
// that is taken, through the careful writer; returns the path written.
Result<std::filesystem::path> save_user_template(const Document& doc, const std::filesystem::path& folder);

// Reads the folder in a background task; the list is replaced when it is done.
void list_user_templates(AppState& state);
// "テンプレートとして保存": the current document into the folder, then listed again.
void save_as_template(AppState& state);
// A readable entry chosen: a new document from it (asking first about unsaved work).
void choose_user_template(AppState& state, std::size_t index);

}  // namespace hm
