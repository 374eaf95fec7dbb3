// Where the program keeps what must outlive a crash: the recovery copies of
// unsaved work. The folder rules are pure functions of their inputs so both
// platforms' rules can be tested anywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace hm {

// Linux: XDG_STATE_HOME/hanamori-layout/recovery, or
// HOME/.local/state/hanamori-layout/recovery when the variable is unset,
// empty or not an absolute path (such values are to be ignored). Empty when
// neither gives an absolute folder.
std::filesystem::path linux_recovery_folder(const std::optional<std::string>& xdg_state_home,
                                            const std::optional<std::string>& home);

// Windows: LOCALAPPDATA\Hanamori Layout\recovery, as text with backslash
// separators; empty when the variable is unset or empty.
std::string windows_recovery_folder(const std::optional<std::string>& localappdata);

// This machine's recovery folder (not created here).
Result<std::filesystem::path> recovery_folder();

// Creates the folder and any missing parents. Folders made here, and the
// folder itself even when it existed, are private to the user (0700); a
// path that is not a folder, or a link, is refused.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace hm
