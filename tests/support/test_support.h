// Helpers every test program needs: a scratch folder that removes itself,
// running a shell command with its output captured, quoting for the shell,
// and whole-file reads and writes. Header only, so no test program links
// anything extra for it.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/paths.h"

namespace hm::test_support {

namespace fs = std::filesystem;

// A new folder named `prefix` + six random characters in the system's
// temporary folder; an empty path when it cannot be made.
inline fs::path make_temp_dir(std::string_view prefix) {
#ifdef _WIN32
    // No mkdtemp: a name from the clock and the process, made or retried.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long n = GetTickCount64() * 1000003ull + GetCurrentProcessId() * 7919ull + ++counter;
        fs::path p = fs::temp_directory_path() / (std::string(prefix) + std::to_string(n % 2176782336ull));
        std::error_code ec;
        if (fs::create_directory(p, ec)) return p;
    }
    return {};
#else
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    const char* made = mkdtemp(tmpl.data());
    return made ? fs::path(made) : fs::path();
#endif
}

// A fresh folder for one test, removed with everything in it when the test
// is done with it. `path` is empty when the folder could not be made.
struct TempDir {
    fs::path path;

    explicit TempDir(std::string_view prefix = "hm_test_") : path(make_temp_dir(prefix)) {}
    ~TempDir() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path operator/(const std::string& name) const { return path / hm::path_from_utf8(name); }
};

#ifdef _WIN32
// One word for cmd.exe: double quotes (no test path holds one).
inline std::string quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
#else
// One shell word: single quotes, with any single quote inside spelled '\''.
inline std::string quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}
#endif
inline std::string quote(const char* s) { return quote(std::string_view(s)); }

// A command's messages without the notes about font families that are not
// installed: they depend on the machine's fonts, not on what is tested.
inline std::string without_missing_families(const std::string& err) {
    std::string out;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        if (line.rfind("インストールされていないフォント: ", 0) != 0) out += line;
        at = end;
    }
    return out;
}
inline std::string quote(const std::string& s) { return quote(std::string_view(s)); }
inline std::string quote(const fs::path& p) { return quote(std::string_view(hm::path_text(p))); }

// The whole file as it is on disk; empty when it cannot be read.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    const std::string s = read_text(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

#if defined(HM_CORPUS_DIR) && defined(HM_EXTRA_CORPUS_DIR)
// Third-party PDFs: those in tests/data/corpus, then those of the extra
// corpus when the build names one (files we may test with but not ship).
inline fs::path corpus_pdf_path(const std::string& name) {
    const fs::path own = fs::path(HM_CORPUS_DIR) / "pdf" / name;
#ifdef HM_HAVE_EXTRA_CORPUS
    std::error_code ec;
    const fs::path extra = fs::path(HM_EXTRA_CORPUS_DIR) / "pdf" / name;
    if (!fs::is_regular_file(own, ec) && fs::is_regular_file(extra, ec)) return extra;
#endif
    return own;
}

// Whether a PDF of either corpus is here. A case on a file only the extra
// corpus has is passed over without it; the test says so on its output.
inline bool have_corpus_pdf(const std::string& name) {
    std::error_code ec;
    if (fs::is_regular_file(corpus_pdf_path(name), ec)) return true;
    std::printf("extra corpus file %s not here: passed over\n", name.c_str());
    return false;
}

// A PDF of the corpus, read without the program's own file code. A file that
// cannot be read fails the test and gives no bytes.
inline std::vector<std::uint8_t> corpus_pdf(const std::string& name) {
    std::vector<std::uint8_t> bytes = read_bytes(corpus_pdf_path(name));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}
#endif

// Where a command's standard error goes.
enum class Stderr {
    Inherit,   // the test program's own stderr
    Merge,     // into `out`, after " 2>&1"
    Discard,   // " 2>/dev/null"
    Separate,  // into `err`, through a temporary file
};

struct RunOptions {
    // Set as LC_ALL in front of the command line, so the first program of a
    // pipeline runs in that locale; the user's locale otherwise.
    std::string locale;
    Stderr err = Stderr::Inherit;
};

struct CommandResult {
    int exit_code = -1;  // -1 when the shell could not start or a signal ended it
    std::string out;
    std::string err;  // only with Stderr::Separate
};

// Exit code from a wait status as popen/pclose and std::system return it.
#ifdef _WIN32
inline int exit_code_of(int status) { return status; }
#else
inline int exit_code_of(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

// Runs a line through /bin/sh and captures its standard output. The
// redirection for stderr is appended to the line, so like any redirection
// written there it applies to the last program of a pipeline.
inline CommandResult run_command(const std::string& command, const RunOptions& options = {}) {
    CommandResult r;
    std::string line;
    if (!options.locale.empty()) line = "LC_ALL=" + options.locale + " ";
    line += command;

    fs::path err_file;
    switch (options.err) {
        case Stderr::Inherit:
            break;
        case Stderr::Merge:
            line += " 2>&1";
            break;
        case Stderr::Discard:
            line += " 2>/dev/null";
            break;
        case Stderr::Separate: {
#ifdef _WIN32
            err_file = make_temp_dir("hm_stderr_") / "err";
            if (err_file == "err") return r;
#else
            std::string tmpl = (fs::temp_directory_path() / "hm_stderr_XXXXXX").string();
            const int fd = mkstemp(tmpl.data());
            if (fd < 0) return r;
            close(fd);
            err_file = tmpl;
#endif
            line += " 2>" + quote(err_file);
            break;
        }
    }

#ifdef _WIN32
    // cmd.exe strips the outer quotes of a line that starts with one.
    line = "\"" + line + "\"";
    std::FILE* p = _popen(line.c_str(), "rb");
    auto close_pipe = [](std::FILE* f) { return _pclose(f); };
#else
    std::FILE* p = popen(line.c_str(), "r");
    auto close_pipe = [](std::FILE* f) { return pclose(f); };
#endif
    if (p) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        r.exit_code = exit_code_of(close_pipe(p));
    }
    if (!err_file.empty()) {
        r.err = read_text(err_file);
        std::error_code ec;
        fs::remove(err_file, ec);
    }
    return r;
}

}  // namespace hm::test_support
