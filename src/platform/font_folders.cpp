/*
 * Builds the ordered list of this machine's font folders and lists the font candidates inside one
 * of them. platform_font_folders gathers the inputs, environment variables on Windows, fontconfig
 * and HOME elsewhere, and hands them to functions that work only on their arguments. The order
 * matters throughout: earlier folders come first, and duplicates yield to the first occurrence.
 * Outside Windows, a caller that passes the same visited list for several folders gets nested or
 * linked ones listed once.
 */
#include "platform/font_folders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/paths.h"
#include "base/ascii.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fontconfig/fontconfig.h>
#endif

namespace hm {

namespace {

// Components of a Windows path, split at either separator.
std::vector<std::string> win_components(const std::string& p) {
    // Empty components are dropped, so doubled and trailing separators make no difference when two
    // folders are compared.
    std::vector<std::string> out;
    std::string cur;
    for (char c : p) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string win_join(const std::string& base, const std::string& rest) {
    if (base.empty()) return rest;
    char last = base.back();
    if (last == '\\' || last == '/') return base + rest;
    return base + "\\" + rest;
}

}  // namespace

std::vector<std::string> windows_font_folders(const std::optional<std::string>& windir,
                                              const std::optional<std::string>& localappdata) {
    std::vector<std::string> folders{"C:\\Windows\\Fonts"};
    if (windir) folders.insert(folders.begin(), win_join(*windir, "Fonts"));
    if (localappdata) folders.push_back(win_join(*localappdata, "Microsoft\\Windows\\Fonts"));
    // Windows paths ignore case: C:\windows\Fonts is C:\Windows\Fonts.
    auto same = [](const std::string& a, const std::string& b) {
        std::vector<std::string> x = win_components(a), y = win_components(b);
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const std::string& p, const std::string& q) {
            return std::equal(p.begin(), p.end(), q.begin(), q.end(), [](char c, char d) {
                return ascii_lower(c) == ascii_lower(d);
            });
        });
    };
    // Each folder is checked against all those kept so far, and the first spelling wins: with
    // WINDIR set to c:\windows, c:\windows\Fonts stays and the built-in C:\Windows\Fonts is
    // dropped.
    std::vector<std::string> out;
    for (const auto& f : folders)
        if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return same(o, f); })) out.push_back(f);
    return out;
}

std::vector<std::filesystem::path> linux_font_folders(
    const std::vector<std::filesystem::path>& configured, const std::filesystem::path& home) {
    // Configured folders replace the defaults entirely; the folders under home are not added to
    // them.
    if (!configured.empty()) return configured;
    std::vector<std::filesystem::path> out{"/usr/share/fonts", "/usr/local/share/fonts"};
    if (!home.empty()) {
        out.push_back(home / ".local/share/fonts");
        out.push_back(home / ".fonts");
    }
    return out;
}

std::vector<std::filesystem::path> fontconfig_folders() {
    std::vector<std::filesystem::path> out;
#ifndef _WIN32
    // Reads the configuration only; no font is scanned here.
    FcConfig* config = FcInitLoadConfig();
    if (!config) return out;
    if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
        while (FcChar8* d = FcStrListNext(dirs)) out.emplace_back(reinterpret_cast<const char*>(d));
        FcStrListDone(dirs);
    }
    // The strings from the list belong to fontconfig, so each was copied into a path before the
    // list and the configuration are released.
    FcConfigDestroy(config);
#endif
    return out;
}

#ifdef _WIN32
namespace {
// The variable's value as UTF-8, or nullopt when unset or not valid UTF-16.
std::optional<std::string> env_utf8(const wchar_t* name) {
    // Called without a buffer, this returns the length including the terminator; the second call
    // returns it without. For C:\Windows that is 11, then 10, and the resize drops the extra
    // character.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring w(n, L'\0');
    n = GetEnvironmentVariableW(name, w.data(), n);
    w.resize(n);
    int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), (int)w.size(), nullptr, 0,
                                  nullptr, nullptr);
    // Zero means failure, such as an unpaired surrogate, except for an empty value, whose
    // converted length really is zero.
    if (len <= 0 && !w.empty()) return std::nullopt;
    std::string s(len, '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), (int)w.size(), s.data(), len,
                        nullptr, nullptr);
    return s;
}
}  // namespace

std::vector<std::filesystem::path> platform_font_folders() {
    std::vector<std::filesystem::path> out;
    for (const auto& f : windows_font_folders(env_utf8(L"WINDIR"), env_utf8(L"LOCALAPPDATA")))
        out.push_back(path_from_utf8(f));
    return out;
}
#else
std::vector<std::filesystem::path> platform_font_folders() {
    const char* home = std::getenv("HOME");
    // An unset HOME becomes an empty path, which makes linux_font_folders leave out the user's
    // folders.
    return linux_font_folders(fontconfig_folders(), home ? std::filesystem::path(home) : std::filesystem::path());
}
#endif

std::vector<std::filesystem::path> list_font_folder(const std::filesystem::path& folder,
                                                    std::vector<std::filesystem::path>& visited) {
    namespace fs = std::filesystem;
    std::vector<fs::path> out;
    std::error_code ec;
#ifdef _WIN32
    (void)visited;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_regular_file(ec2)) out.push_back(it->path());
    }
#else
    // The canonical path resolves symbolic links, so a folder reached by two routes is recognised
    // as the same one.
    fs::path canon = fs::canonical(folder, ec);
    if (ec) return out;
    if (std::find(visited.begin(), visited.end(), canon) != visited.end()) return out;
    // Recorded before the walk goes deeper, so a link back to this folder or a parent ends the
    // recursion instead of looping.
    visited.push_back(canon);
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec), end;
    // An error while advancing ends the loop but keeps the entries read so far. They are collected
    // before any is examined because the system returns them in no fixed order.
    for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        std::error_code ec2;
        // status follows links, so a link to a font file counts as a file and a link to a folder
        // is walked.
        auto st = fs::status(e, ec2);
        if (ec2) continue;
        if (fs::is_directory(st)) {
            auto sub = list_font_folder(e, visited);
            // A subfolder's files go in at the subfolder's own place among its sorted siblings:
            // a.ttf, then the contents of b, then c.ttf.
            out.insert(out.end(), sub.begin(), sub.end());
        } else if (fs::is_regular_file(st)) {
            out.push_back(e);
        }
    }
#endif
    return out;
}

}  // namespace hm
