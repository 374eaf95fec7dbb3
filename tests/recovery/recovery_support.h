// Helpers of the recovery tests: documents, copies of other processes, real
// child processes that run and end on cue, and the environment.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "recovery/recovery.h"
#include "support/test_support.h"

namespace hm::recovery_test {

namespace fs = std::filesystem;
using test_support::quote;
using test_support::read_text;
using test_support::run_command;
using test_support::TempDir;

// A page with a text box and a picture of a few KiB.
inline Document sample_document(const std::string& title) {
    Document d = new_document();
    d.title = title;
    ByteVec bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + title.size());
    const std::string key = add_image(d, std::move(bytes));
    d.pages[0].objs.push_back(Obj{allocate_id(d), {10, 20, 100, 50}, TextBox{}, LockState::Free});
    d.pages[0].objs.push_back(Obj{allocate_id(d), {50, 80, 200, 150}, Picture{key, 1.0f}, LockState::Free});
    return d;
}

// A copy as the process `owner` would have written it at `time`.
inline Status write_copy_of(const fs::path& folder, const ProcessStamp& owner, const Document& doc,
                            std::optional<fs::path> path, std::int64_t time) {
    return write_copy(recovery_slot(folder, owner), doc, RecoveryRecord{std::move(path), doc.title, time, owner});
}

// A real process that runs until end() (or the end of the scope).
class ChildProcess {
public:
    ChildProcess() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        cue_ = fds[1];
    }
    ~ChildProcess() { end(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessStamp stamp() const { return process_stamp(static_cast<std::uint64_t>(pid_)); }
    // Ends it and waits for it, so its id is free again.
    void end() {
        if (cue_ >= 0) ::close(cue_);
        cue_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int cue_ = -1;
};

// Sets or unsets a variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        set(std::move(value));
    }
    ~ScopedEnv() { set(old_); }
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The folder's file names, sorted.
inline std::vector<std::string> file_names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> titles(const std::vector<RecoveryCopy>& copies) {
    std::vector<std::string> out;
    for (const RecoveryCopy& c : copies) out.push_back(c.record ? c.record->title : "(none)");
    return out;
}

}  // namespace hm::recovery_test
