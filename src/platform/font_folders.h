// Where installed fonts live. The folder lists are pure functions of their
// inputs so both platforms' rules can be tested anywhere; the listing walks
// one folder in a fixed order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hm {

// Windows folders in scan order, as text with backslash separators:
// WINDIR\Fonts (when set), "C:\Windows\Fonts", then
// LOCALAPPDATA\Microsoft\Windows\Fonts (when set); a folder equal to the one
// just before it (component by component, case significant) is dropped.
// Unset or non-Unicode variables are passed as nullopt.
std::vector<std::string> windows_font_folders(const std::optional<std::string>& windir,
                                              const std::optional<std::string>& localappdata);

// Linux folders in scan order: the folders the font configuration names, or,
// when there are none, /usr/share/fonts, /usr/local/share/fonts and the
// user's folders under `home` (skipped when home is empty).
std::vector<std::filesystem::path> linux_font_folders(
    const std::vector<std::filesystem::path>& configured, const std::filesystem::path& home);

// The folders fontconfig's configuration names (without their subfolders);
// empty when fontconfig is unavailable.
std::vector<std::filesystem::path> fontconfig_folders();

// This machine's font folders in scan order.
std::vector<std::filesystem::path> platform_font_folders();

// Regular files under one folder, in scan order. On Windows: the folder's own
// entries in the order the system returns them. Elsewhere folders nest, so
// subfolders are walked too, depth first, each folder's entries sorted by
// name; a folder already in `visited` (by canonical path) is not walked again.
// Unreadable folders and entries are skipped.
std::vector<std::filesystem::path> list_font_folder(const std::filesystem::path& folder,
                                                    std::vector<std::filesystem::path>& visited);

}  // namespace hm
