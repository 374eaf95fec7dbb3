// A shell state for tests: background work runs inline and the file dialogs
// answer from a script.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/history.h"
#include "app/state.h"

namespace hm::test_app {

struct DialogScript {
    // Answers in order; nullopt is a cancel. An empty script cancels.
    std::deque<std::optional<std::filesystem::path>> answers;
    // What each dialog was asked: filter name and proposed name ("" for open).
    std::vector<std::pair<std::string, std::string>> asked;
};

inline AppState scripted_state(DialogScript& script) {
    AppState s;
    s.run_tasks_inline = true;
    s.canvas.load_faces_inline = true;
    auto next = [&script]() -> std::optional<std::filesystem::path> {
        if (script.answers.empty()) return std::nullopt;
        auto a = script.answers.front();
        script.answers.pop_front();
        return a;
    };
    s.dialogs.open = [&script, next](const FileFilter& f) {
        script.asked.emplace_back(f.name, "");
        return next();
    };
    s.dialogs.save = [&script, next](const FileFilter& f, const std::string& proposed) {
        script.asked.emplace_back(f.name, proposed);
        return next();
    };
    return s;
}

// A small uncompressed 24-bit BMP of w × h pixels.
inline ByteVec make_bmp(int w, int h) {
    const int row = (w * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    ByteVec b(size, 0x80);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    put32(34, static_cast<std::uint32_t>(row * h));
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 0);
    put32(50, 0);
    return b;
}

}  // namespace hm::test_app
