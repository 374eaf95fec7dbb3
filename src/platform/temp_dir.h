// Private working folders in the system temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace hm {

// Creates a new folder named `prefix` + a unique suffix in the temporary
// folder ($TMPDIR or /tmp; on Windows the user's temporary folder), readable
// only by the current user. Never reuses an existing folder, so nobody else
// can have prepared its contents. Text on failure: the system's description.
Result<std::filesystem::path> make_private_temp_dir(const std::string& prefix);

// Removes a folder and everything in it without following links; failures
// are ignored.
void remove_tree(const std::filesystem::path& dir);

// A working folder that lives as long as a scope: made by make_temp_folder,
// removed with everything in it when this goes.
struct TempFolder {
    std::filesystem::path path;

    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
};

// make_private_temp_dir with the process's stamp in the name
// (prefix + "<pid>-<start>_" + a unique suffix). Folders of this user with
// the same prefix whose process has ended (killed, or ended under a running
// job) are removed first.
Status make_temp_folder(const std::string& prefix, TempFolder& folder);

// Removes every TempFolder still alive: for an exit that runs no destructors
// while a job that made one is under way.
void remove_live_temp_folders();

}  // namespace hm
