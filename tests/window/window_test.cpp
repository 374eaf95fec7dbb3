// The real window under Xvfb: started with a package, found by its title,
// driven with xdotool, looked at through screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "color/color.h"
#include "model/package.h"
#include "pdf_export/icc_profiles.h"
#include "support/test_support.h"
#include "templates/templates.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

extern char** environ;

namespace {

using namespace hm::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path APP = fs::path(HM_BIN_DIR) / "hanamori-layout";
const fs::path CLI = HM_CLI_PATH;

// The window started last, for what a wait that ran out reports.
pid_t last_window_pid = -1;

// A child process started with extra environment variables.
struct Child {
    pid_t pid = -1;
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> a, ev;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) ev.push_back(const_cast<char*>(s.c_str()));
        ev.push_back(nullptr);
        if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), ev.data()) != 0) pid = -1;
        if (argv[0] == APP.string()) last_window_pid = pid;
    }
    // Exit code, or -1 when it had to be killed after `limit`.
    int wait_for(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// An X server of our own; the display number is the first free one, which
// Xvfb reports through -displayfd.
struct Xvfb {
    std::string display;
    pid_t pid = -1;
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, a.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // Read up to the newline: Xvfb writes the number and the newline
        // separately, and dies if the pipe is gone before the second write.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    CommandResult run(const std::string& cmd) const {
        return run_command("env DISPLAY=" + display + " " + cmd, RunOptions{{}, Stderr::Merge});
    }
};

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int status = 0;  // bit 0: the pointer is over it
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

std::map<std::string, Rect> read_probe(const fs::path& file) {
    std::map<std::string, Rect> items;
    std::istringstream in(read_text(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string label;
        Rect r;
        if (std::getline(l, label, '\t') && (l >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> r.status)) items.emplace(label, r);
    }
    return items;
}

// Says what became of the window when a wait for it ran out: ended (and
// how), or still running, with where each of its threads stands.
void report_window_state(const fs::path& probe) {
    const pid_t pid = last_window_pid;
    std::string state = "?";
    if (pid > 0) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) state = stat.substr(close + 2, 1);
    }
    std::fprintf(stderr, "the window (pid %d) is in state %s; its probe %s\n", static_cast<int>(pid), state.c_str(),
                 fs::exists(probe) ? "was written" : "was never written");
    if (pid > 0 && state != "Z" && state != "?") {
        const CommandResult bt = run_command("gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)' | head -n 200");
        std::fprintf(stderr, "%s\n", bt.out.c_str());
    }
}

// Whether the probe lists `label` within `limit`, for what may not come.
std::optional<Rect> shown_within(const fs::path& probe, const std::string& label, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        auto items = read_probe(probe);
        if (auto it = items.find(label); it != items.end()) return it->second;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// Waits until the probe lists `label`; when it does not, says why it may not have.
std::optional<Rect> wait_for_item(const fs::path& probe, const std::string& label, std::chrono::seconds limit = 60s) {
    std::optional<Rect> item = shown_within(probe, label, limit);
    if (!item) report_window_state(probe);
    return item;
}

// Moves the pointer onto the item, waits until the window has seen it there
// (under Xvfb the toolkit takes the pointer from a cached global position
// that lags behind the events), then clicks.
bool click_item(const Xvfb& x, const fs::path& probe, const std::string& label) {
    auto item = wait_for_item(probe, label);
    if (!item) return false;
    x.run("xdotool mousemove " + std::to_string(item->cx()) + " " + std::to_string(item->cy()));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto items = read_probe(probe);
        if (auto it = items.find(label); it != items.end() && (it->second.status & 1)) break;
        std::this_thread::sleep_for(100ms);
        x.run("xdotool mousemove_relative 0 0");
    }
    return x.run("xdotool click 1").exit_code == 0;
}

std::string window_name(const Xvfb& x) {
    CommandResult found = x.run("xdotool search --onlyvisible --class hanamori-layout");
    return x.run("xdotool getwindowname " + found.out.substr(0, found.out.find('\n'))).out;
}

// Waits until the window's title is `title` (it follows the frame); the last seen.
std::string wait_for_title(const Xvfb& x, const std::string& title) {
    std::string seen;
    for (int i = 0; i < 50 && seen != title; ++i) {
        seen = window_name(x);
        if (seen != title) std::this_thread::sleep_for(100ms);
    }
    return seen;
}

// Share of pixels in a part of a screenshot that are darker than mid grey.
double dark_share(const fs::path& png, int x, int y, int w, int h) {
    CommandResult r = run_command("convert " + quote(png) + " -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                  "+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:");
    return r.exit_code == 0 ? std::stod(r.out) : -1;
}

// Pixels that differ between two screenshots within `r`; -1 on failure.
long differing_pixels(const fs::path& a, const fs::path& b, const Rect& r) {
    const std::string area = std::to_string(r.x1 - r.x0) + "x" + std::to_string(r.y1 - r.y0) + "+" +
                             std::to_string(r.x0) + "+" + std::to_string(r.y0);
    CommandResult c = run_command("compare -metric AE -fuzz 5% -extract " + area + " " + quote(a) + " " + quote(b) +
                                      " null:",
                                  RunOptions{{}, Stderr::Merge});
    try {
        return std::stol(c.out);
    } catch (...) {
        return -1;
    }
}

// The sale flyer as the command-line tool writes it, in `dir`; empty when it
// could not be written.
fs::path write_sale_flyer(const TempDir& dir) {
    const fs::path flyer = dir / "flyer.hmly";
    return run_command(quote(CLI) + " template 1 " + quote(flyer)).exit_code == 0 ? flyer : fs::path{};
}

TEST(Window, OpensAPackageDrawsItsLabelsAndTakesClicks) {
    ASSERT_TRUE(fs::exists(APP)) << "the build makes hanamori-layout";
    TempDir dir("hm_window_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()},
              {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_GT(app.pid, 0);
    auto add_text = wait_for_item(probe, "🔤 テキスト追加");
    ASSERT_TRUE(add_text) << "the window never drew its ribbon";

    // Found by its title.
    CommandResult found = x.run("xdotool search --onlyvisible --class hanamori-layout");
    ASSERT_EQ(found.exit_code, 0);
    const std::string wid = found.out.substr(0, found.out.find('\n'));
    EXPECT_EQ(wait_for_title(x, "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n"),
              "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n");

    // The labels are drawn: text in the button, and the pictograph at its start.
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-start.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);
    const Rect& b = *add_text;
    EXPECT_GT(dark_share(shot, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0), 0.04);
    EXPECT_GT(dark_share(shot, b.x0 + 6, b.y0, 20, b.y1 - b.y0), 0.04) << "the pictograph 🔤";
    auto status = read_probe(probe);
    ASSERT_TRUE(status.count("100%"));

    // A click adds a text box: the properties panel shows it and the title
    // shows unsaved changes.
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    EXPECT_TRUE(wait_for_item(probe, "##text", 10s)) << "no text field for the new text box";
    EXPECT_EQ(wait_for_title(x, "● 秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n"),
              "● 秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n");
    const fs::path added = fs::path(HM_BIN_DIR) / "window-test-added.png";
    ASSERT_EQ(x.run("import -window root " + quote(added)).exit_code, 0);
    auto canvas = wait_for_item(probe, "##canvas");
    ASSERT_TRUE(canvas);
    EXPECT_GT(differing_pixels(shot, added, *canvas), 500) << "the new text box is not drawn";

    // Closing with unsaved changes asks; "保存しない" ends the program.
    kill(app.pid, SIGTERM);
    ASSERT_TRUE(wait_for_item(probe, "保存しない", 10s)) << "no question before closing";
    ASSERT_TRUE(click_item(x, probe, "保存しない"));
    EXPECT_EQ(app.wait_for(10s), 0);
}

TEST(Window, OpensWithoutAnyStartFileAndEndsAtOnceWithoutChanges) {
    TempDir dir("hm_window_plain_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_item(probe, "🔤 テキスト追加"));
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

// The label of the probe's "status" item: the status bar's whole text.
std::string status_text(const fs::path& probe) {
    for (const auto& [label, rect] : read_probe(probe))
        if (label.ends_with("##status")) return label.substr(0, label.size() - 8);
    return {};
}

// Waits until the status bar's text starts with `prefix`; the last text seen.
std::string wait_for_status(const fs::path& probe, const std::string& prefix, std::chrono::seconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
        text = status_text(probe);
        if (text.starts_with(prefix)) break;
        std::this_thread::sleep_for(100ms);
    }
    return text;
}

// The habits brought from other programs, as a person uses them: a right
// click on an object opens its menu, a menu entry and a key act, a button
// explains itself after a pause, F1 lists the keys.
TEST(Window, RightClickMenuKeysAndTooltips) {
    TempDir dir("hm_window_menu_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                               "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string(),
                                               "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_status(probe, "開きました", 20s).starts_with("開きました"));
    // A new text box sits at the page's middle, which the fitted view puts
    // at the canvas's middle.
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    auto canvas = wait_for_item(probe, "##canvas");
    ASSERT_TRUE(canvas);
    x.run("xdotool mousemove " + std::to_string(canvas->cx()) + " " + std::to_string(canvas->cy()) + " click 3");
    ASSERT_TRUE(wait_for_item(probe, "⧉ 複製##menu", 10s)) << "no menu on the right click";
    EXPECT_TRUE(wait_for_item(probe, "🔒 ロック##menu", 2s));
    const fs::path menu = fs::path(HM_BIN_DIR) / "window-test-menu.png";
    ASSERT_EQ(x.run("import -window root " + quote(menu)).exit_code, 0);
    ASSERT_TRUE(click_item(x, probe, "⧉ 複製##menu"));
    EXPECT_EQ(wait_for_status(probe, "複製しました"), "複製しました。");
    // The same by its key, after the status is set apart.
    ASSERT_TRUE(click_item(x, probe, "📋 コピー"));
    EXPECT_EQ(wait_for_status(probe, "1 個"), "1 個のオブジェクトをコピーしました。");
    x.run("xdotool key ctrl+d");
    EXPECT_EQ(wait_for_status(probe, "複製しました"), "複製しました。");
    // A pause on a button shows its name and key below it.
    auto duplicate = wait_for_item(probe, "⧉ 複製");
    ASSERT_TRUE(duplicate);
    const fs::path before = fs::path(HM_BIN_DIR) / "window-test-no-tooltip.png";
    x.run("xdotool mousemove 700 700");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(x.run("import -window root " + quote(before)).exit_code, 0);
    x.run("xdotool mousemove " + std::to_string(duplicate->cx()) + " " + std::to_string(duplicate->cy()));
    std::this_thread::sleep_for(1500ms);
    const fs::path tip = fs::path(HM_BIN_DIR) / "window-test-tooltip.png";
    ASSERT_EQ(x.run("import -window root " + quote(tip)).exit_code, 0);
    const Rect below{duplicate->x0, duplicate->y1, duplicate->x0 + 140, duplicate->y1 + 40};
    EXPECT_GT(differing_pixels(before, tip, below), 200) << "no tooltip under the button";
    x.run("xdotool key F1");
    EXPECT_TRUE(wait_for_item(probe, "閉じる", 10s)) << "F1 shows no list of keys";
    kill(app.pid, SIGKILL);
    EXPECT_EQ(app.wait_for(5s), -1);
}

TEST(Window, AStartFileThatCannotBeOpenedIsSaidInTheStatusBarAndAMessage) {
    TempDir dir("hm_window_missing_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    const fs::path missing = dir / "missing.hmly";
    Child app({APP.string(), missing.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                                 "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_item(probe, "OK")) << "no message window";
    EXPECT_TRUE(wait_for_status(probe, "開けませんでした: " + missing.string() + " (")
                    .starts_with("開けませんでした: " + missing.string() + " ("));
    ASSERT_TRUE(click_item(x, probe, "OK"));
    kill(app.pid, SIGTERM);  // nothing changed: no question
    EXPECT_EQ(app.wait_for(10s), 0);
}

// A page whose render takes seconds: many small filled paths.
void write_heavy_pdf(const fs::path& path) {
    std::string content;
    for (int i = 0; i < 300000; ++i) {
        const long long x = (i * 7919LL) % 590, y = (i * 104729LL) % 830;
        content += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 3) + " " +
                   std::to_string(y + 1) + " l " + std::to_string(x + 1) + " " + std::to_string(y + 4) + " l f\n";
    }
    const std::vector<std::string> objs{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objs.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    write_bytes(path, std::vector<std::uint8_t>(out.begin(), out.end()));
}

TEST(Window, ClosingDuringAPageRenderEndsWithinASecond) {
    TempDir dir("hm_window_heavy_");
    write_heavy_pdf(dir / "heavy.pdf");
    ASSERT_EQ(run_command("qpdf --check " + quote(dir / "heavy.pdf")).exit_code, 0);
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), (dir / "heavy.pdf").string()},
              {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory",
               "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_EQ(wait_for_status(probe, "PDF書き足しモードで開きました"),
              "PDF書き足しモードで開きました: " + (dir / "heavy.pdf").string());
    // The page's render has started on the worker and takes seconds.
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

TEST(Window, AQuickCtrlZUndoesWhileAFieldHasTheKeyboard) {
    TempDir dir("hm_window_tap_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory",
                               "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    ASSERT_TRUE(click_item(x, probe, "##text"));
    ASSERT_EQ(x.run("xdotool type q").exit_code, 0);
    std::this_thread::sleep_for(300ms);
    // Key down and up with no pause, as remote desktops and macro tools send.
    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+z").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "元に戻しました。", 5s), "元に戻しました。");
    kill(app.pid, SIGTERM);
    if (shown_within(probe, "保存しない", 5s)) {
        ASSERT_TRUE(click_item(x, probe, "保存しない"));
    }
    EXPECT_EQ(app.wait_for(10s), 0);
}

// Starts editing the sale flyer's "プレミアムノートPC" box on the page with a
// double click at `x_pt` on the page (right of its text at 240), at 100 %.
bool edit_the_flyers_product_name(const Xvfb& x, const fs::path& probe, int x_pt = 240) {
    if (!click_item(x, probe, "100%")) return false;
    std::this_thread::sleep_for(300ms);
    const auto canvas = wait_for_item(probe, "##canvas");
    if (!canvas) return false;
    // At 100 % the page's centre is the canvas's: the box is at (40, 380),
    // 237 × 30 pt, on the A4 page.
    const int px = canvas->cx() + static_cast<int>(x_pt - 595.27563 / 2);
    const int py = canvas->cy() + static_cast<int>(395 - 841.8898 / 2);
    if (x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py)).exit_code != 0) return false;
    std::this_thread::sleep_for(200ms);
    if (x.run("xdotool click --repeat 2 --delay 80 1").exit_code != 0) return false;
    std::this_thread::sleep_for(300ms);
    return true;
}

// The newest recovery copy in `folder`, or none.
std::optional<fs::path> recovery_copy(const fs::path& folder) {
    std::error_code ec;
    std::optional<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".hmly") found = e.path();
    return found;
}

std::string document_json(const fs::path& package) {
    return run_command("unzip -p " + quote(package) + " document.json").out;
}

// Killed with SIGKILL after an edit, started again: the work is offered back,
// restored with its file's path, and Ctrl+S writes what was on the screen to
// that file.
TEST(Window, AKilledEditorOffersItsWorkBackAndCtrlSSavesItToTheFile) {
    TempDir dir("hm_window_recover_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    const std::string original = document_json(flyer);
    const fs::path state = dir / "state";
    const fs::path folder = state / "hanamori-layout" / "recovery";
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    const std::vector<std::string> env{"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                       "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + state.string(), "XDG_DATA_HOME=" + state.string()};
    fs::path before_kill = dir / "before-kill.hmly";
    {
        Child app({APP.string(), flyer.string()}, env);
        ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
        ASSERT_TRUE(click_item(x, probe, "##text"));
        ASSERT_EQ(x.run("xdotool key ctrl+a").exit_code, 0);
        ASSERT_EQ(x.run("xdotool type --delay 30 fukkatsu").exit_code, 0);
        // The copy follows within 10 s of the last change.
        const auto until = std::chrono::steady_clock::now() + 15s;
        std::optional<fs::path> copy;
        while (std::chrono::steady_clock::now() < until) {
            copy = recovery_copy(folder);
            if (copy && document_json(*copy).find("fukkatsu") != std::string::npos) break;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(copy) << "no recovery copy in " << folder;
        ASSERT_NE(document_json(*copy).find("fukkatsu"), std::string::npos) << "the copy lacks the last edit";
        fs::copy_file(*copy, before_kill);
        kill(app.pid, SIGKILL);
        EXPECT_EQ(app.wait_for(5s), -1);
    }
    EXPECT_EQ(document_json(flyer), original) << "the user's file was touched before a save";

    std::filesystem::remove(probe);
    Child app({APP.string(), flyer.string()}, env);
    ASSERT_TRUE(wait_for_item(probe, "復元する", 20s)) << "nothing offered";
    ASSERT_TRUE(click_item(x, probe, "復元する"));
    EXPECT_EQ(wait_for_status(probe, "復元しました"), "復元しました: 秋の大感謝セールチラシ");
    EXPECT_EQ(wait_for_title(x, "● 秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n"),
              "● 秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n");

    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+s").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + flyer.string());
    EXPECT_EQ(document_json(flyer), document_json(before_kill)) << "saved is not what was on the screen";
    EXPECT_EQ(run_command(quote(CLI) + " check " + quote(flyer)).exit_code, 0);
    // Saved: the copy is gone, and an ordinary end asks nothing.
    for (int i = 0; i < 50 && recovery_copy(folder); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(recovery_copy(folder));
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

// The window started inside an input method session of its own (IBus with
// Mozc, tests/window/ime_session.sh). Mozc will not run as root: as root the
// session runs in a user namespace as an ordinary user id (the files stay
// ours), or, where namespaces are not allowed, as "nobody".
struct ImeWindow {
    std::string marker;
    std::unique_ptr<Child> app;
    ImeWindow(const fs::path& dir, const std::string& display, const fs::path& probe, const fs::path& file) {
        marker = "HM_IME_SESSION=" + dir.string();
        // Another user may not reach the build or the checkout: the session
        // runs copies in the test's own folder.
        fs::path app_path = APP;
        const fs::path script = dir / "ime_session.sh";
        fs::copy_file(fs::path(HM_TEST_DATA_DIR).parent_path() / "window" / "ime_session.sh", script);
        std::vector<std::string> argv;
        if (geteuid() == 0) {
            if (run_command("unshare --user --map-user=1000 --map-group=1000 true").exit_code == 0) {
                argv = {"unshare", "--user", "--map-user=1000", "--map-group=1000"};
            } else {
                const fs::path bin = dir / "bin";
                fs::create_directories(bin);
                for (const char* name : {"hanamori-layout", "libpdfium.so"})
                    if (fs::exists(APP.parent_path() / name)) fs::copy_file(APP.parent_path() / name, bin / name);
                app_path = bin / "hanamori-layout";
                for (const auto& e : fs::recursive_directory_iterator(dir))
                    fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_write | fs::perms::others_exec,
                                    fs::perm_options::add);
                fs::permissions(dir, fs::perms::all);
                argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            }
        }
        for (const std::string& a : {std::string("dbus-run-session"), std::string("--"), std::string("sh"), script.string(),
                                     app_path.string(), file.string()})
            argv.push_back(a);
        const fs::path home = dir / "home";
        app = std::make_unique<Child>(argv, std::vector<std::string>{
            "DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_STATE_HOME=" + (dir / "state").string(),
            "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory", marker});
    }
    // The daemons of the session outlive it (Mozc's server above all): every
    // process that carries the session's marker goes.
    ~ImeWindow() {
        app.reset();
        for (int round = 0; round < 20; ++round) {
            bool any = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator("/proc", ec)) {
                const std::string name = e.path().filename().string();
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::string env = read_text(e.path() / "environ");
                if (("\0" + env + std::string(1, '\0')).find(std::string(1, '\0') + marker + std::string(1, '\0')) ==
                    std::string::npos)
                    continue;
                kill(std::stoi(name), SIGKILL);
                any = true;
            }
            if (!any) break;
            std::this_thread::sleep_for(100ms);
        }
    }
};

// The text of the text box whose text starts with `start`, from a package's
// document.json (the text has no quote or backslash in it).
std::string text_starting_with(const fs::path& package, const std::string& start) {
    const std::string json = document_json(package);
    const std::size_t at = json.find("\"" + start);
    if (at == std::string::npos) return {};
    return json.substr(at + 1, json.find('"', at + 1) - at - 1);
}

// Typing through a real input method: a long composition reaches the field
// whole, a conversion is committed, a composition left open when another
// field is clicked stays in its own field, and Ctrl+S saves it all.
TEST(Window, TypesJapaneseThroughARealInputMethod) {
    TempDir dir("hm_window_ime_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    ImeWindow app(dir.path, x.display, probe, flyer);
    ASSERT_TRUE(wait_for_item(probe, "🔤 テキスト追加", 30s)) << "the window did not start in the input method session";
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    ASSERT_TRUE(click_item(x, probe, "##text"));
    ASSERT_EQ(x.run("xdotool key ctrl+a BackSpace").exit_code, 0);

    // Types romaji into the input method, converts with Space when asked, and
    // commits with Enter.
    auto compose = [&](const std::string& romaji, bool convert) {
        return x.run("xdotool type --delay 40 " + romaji).exit_code == 0 &&
               (!convert || x.run("xdotool key space").exit_code == 0) &&
               (std::this_thread::sleep_for(800ms), x.run("xdotool key Return").exit_code == 0) &&
               (std::this_thread::sleep_for(300ms), true);
    };
    // Longer than the 31 bytes SDL sends in one piece without extended text.
    ASSERT_TRUE(compose("toukyoutokkyokyokakyokuhenoshinseisho", false));
    ASSERT_TRUE(compose("kyouhatenkigayoinode", true));

    // Left open while another field takes the keyboard; Enter there.
    ASSERT_EQ(x.run("xdotool type --delay 40 sakura").exit_code, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(click_item(x, probe, "##X:"));
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    std::this_thread::sleep_for(300ms);

    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+s").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + flyer.string());
    const std::string text = text_starting_with(flyer, "とうきょう");
    const std::string typed = "とうきょうとっきょきょかきょくへのしんせいしょ";
    ASSERT_TRUE(text.starts_with(typed)) << text;
    const std::string rest = text.substr(typed.size());
    EXPECT_NE(rest.find("天気"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("きょうは"), std::string::npos) << "not converted: " << rest;
    // Committed into its own field, never anywhere else.
    const std::string json = document_json(flyer);
    EXPECT_TRUE(text.ends_with("さくら")) << text;
    EXPECT_EQ(json.find("さくら", json.find("さくら") + 1), std::string::npos);
    EXPECT_EQ(run_command(quote(CLI) + " check " + quote(flyer)).exit_code, 0);

    // On the page: a composition committed at the caret of a box edited in
    // place (clicked left of the new box, which lies over the line's end).
    ASSERT_TRUE(edit_the_flyers_product_name(x, probe, 100));
    ASSERT_EQ(x.run("xdotool key End").exit_code, 0);
    ASSERT_TRUE(compose("nihonn", false));
    ASSERT_EQ(x.run("xdotool key Escape").exit_code, 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+s").exit_code, 0);
    std::string saved;
    for (int i = 0; i < 50 && saved != "プレミアムノートPCにほん"; ++i) {
        std::this_thread::sleep_for(200ms);
        saved = text_starting_with(flyer, "プレミアム");
    }
    EXPECT_EQ(saved, "プレミアムノートPCにほん");
}

// Text edited on the page: a double click on a box of the sale flyer, typing,
// a line feed, a Shift selection, Escape, then Ctrl+S; the package holds the
// typed text.
TEST(Window, TextIsEditedOnThePageAndSaved) {
    TempDir dir("hm_window_edit_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                               "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(edit_the_flyers_product_name(x, probe));
    ASSERT_EQ(x.run("xdotool type --delay 50 X").exit_code, 0);
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 50 Yz").exit_code, 0);
    ASSERT_EQ(x.run("xdotool key shift+Left").exit_code, 0);
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(x.run("xdotool key Delete Escape").exit_code, 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(x.run("xdotool key ctrl+s").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + flyer.string());
    const CommandResult json = run_command(quote(CLI) + " json " + quote(flyer));
    EXPECT_NE(json.out.find("\"プレミアムノートPCX\\nY\""), std::string::npos) << json.out.substr(0, 2000);
    kill(app.pid, SIGTERM);
    if (shown_within(probe, "保存しない", 5s)) {
        ASSERT_TRUE(click_item(x, probe, "保存しない"));
    }
    EXPECT_EQ(app.wait_for(10s), 0);
}

// Ctrl+P opens the print preview, and from there GTK's print dialog on a
// CUPS server of the test's own; its
// "Print" sends the A5 card to the PDF printer on A5, and the status bar
// says so only after CUPS took the job.
TEST(Window, CtrlPPrintsThroughTheDialog) {
    TempDir dir("hm_window_print_");
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path session = fs::path(HM_TEST_DATA_DIR).parent_path() / "printing" / "cups_session.sh";
    CommandResult cups = run_command("bash " + quote(session) + " start " + quote(dir / "cups"), RunOptions{{}, Stderr::Separate});
    ASSERT_EQ(cups.exit_code, 0) << cups.err;
    const std::string server = "127.0.0.1:" + cups.out.substr(0, cups.out.find('\n'));
    struct Stop {
        std::string cmd;
        ~Stop() { (void)run_command(cmd); }
    } stop{"bash " + quote(session) + " stop " + quote(dir / "cups")};

    const fs::path card = dir / "pop.hmly";
    ASSERT_EQ(run_command(quote(CLI) + " template 8 " + quote(card)).exit_code, 0);
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), card.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                              "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(),
                                              "CUPS_SERVER=" + server});
    ASSERT_TRUE(wait_for_item(probe, "🔤 テキスト追加"));
    const std::string wid = x.run("xdotool search --onlyvisible --class hanamori-layout").out;
    ASSERT_EQ(x.run("xdotool key --window " + wid.substr(0, wid.find('\n')) + " ctrl+p").exit_code, 0);
    // The preview comes first; its "印刷する..." opens the dialog.
    ASSERT_TRUE(wait_for_item(probe, "印刷する..."));
    x.run("import -window root " + quote(fs::path(HM_BIN_DIR) / "window-test-print-preview.png"));
    ASSERT_TRUE(click_item(x, probe, "印刷する..."));

    // The dialog is titled by the document; "Print" is its bottom-right button.
    std::string dlg;
    for (int i = 0; i < 100 && dlg.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        CommandResult found = x.run("xdotool search --name 'POP カード'");
        if (found.exit_code == 0) dlg = found.out.substr(0, found.out.find('\n'));
    }
    ASSERT_FALSE(dlg.empty()) << "no print dialog";
    // "Print" stays insensitive until the printer list has come from CUPS;
    // under load that takes a while, so it is clicked until the dialog goes.
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-print-dialog.png";
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        std::this_thread::sleep_for(500ms);
        const std::string geo = x.run("xdotool getwindowgeometry --shell " + dlg).out;
        auto field = [&](const std::string& k) {
            const auto at = geo.find(k + "=");
            return at == std::string::npos ? 0 : std::atoi(geo.c_str() + at + k.size() + 1);
        };
        if (i == 1) (void)x.run("import -window root " + quote(shot));
        const int px = field("X") + field("WIDTH") - 45, py = field("Y") + field("HEIGHT") - 30;
        (void)x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
        std::this_thread::sleep_for(300ms);
        gone = x.run("xdotool search --name 'POP カード'").exit_code != 0;
    }
    ASSERT_TRUE(gone) << "the dialog's Print button did not take the click";
    EXPECT_EQ(wait_for_status(probe, "印刷しました", 20s), "印刷しました: hm-pdf (ジョブ 1)");

    // The printed file: one A5 page.
    std::string printed;
    for (int i = 0; i < 300 && printed.empty(); ++i) {
        if (run_command("env CUPS_SERVER=" + server + " lpstat -W completed -o hm-pdf").out.find("hm-pdf-1 ") !=
            std::string::npos)
            for (const auto& e : fs::directory_iterator(dir / "cups" / "out")) printed = e.path().string();
        if (printed.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(printed.empty()) << "nothing printed";
    const std::string info = run_command("pdfinfo " + quote(printed)).out;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

}  // namespace

// ---- The file dialogs: GTK's own chooser, driven as a person would ----------

namespace {

// The dialog's own X window, found by its title.
bool wait_for_window(const Xvfb& x, const std::string& title, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (x.run("xdotool search --name " + quote(title)).exit_code == 0) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::vector<std::string> dialog_env(const Xvfb& x, const TempDir& dir, const fs::path& probe) {
    // GTK keeps its recent files and bookmarks under the test's folder.
    return {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory",
            "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(), "GTK_USE_PORTAL=0"};
}

TEST(WindowDialogs, SaveAsWithoutAnExtensionThroughTheGtkDialog) {
    TempDir dir("hm_window_saveas_");
    const fs::path flyer = dir / "natsumatsuri-flyer.hmly";
    ASSERT_EQ(run_command(quote(CLI) + " template 1 " + quote(flyer)).exit_code, 0);
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "📁 ファイル"));
    ASSERT_TRUE(click_item(x, probe, "💾 名前を付けて保存..."));
    ASSERT_TRUE(wait_for_window(x, "名前を付けて保存")) << "no save dialog";
    std::this_thread::sleep_for(700ms);
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-save-as.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);
    // The name typed without its extension; the dialog shows the file's own
    // folder. No window manager here: the dialog is given the keyboard by hand.
    const fs::path typed = dir / "natsumatsuri";
    const std::string dialog = x.run("xdotool search --name 名前を付けて保存").out;
    ASSERT_EQ(x.run("xdotool windowfocus --sync " + dialog.substr(0, dialog.find('\n'))).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key --delay 50 ctrl+a").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 20 natsumatsuri").exit_code, 0);
    std::this_thread::sleep_for(500ms);
    const fs::path typed_shot = fs::path(HM_BIN_DIR) / "window-test-save-as-typed.png";
    ASSERT_EQ(x.run("import -window root " + quote(typed_shot)).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key --delay 50 Return").exit_code, 0);
    const fs::path saved = dir / "natsumatsuri.hmly";
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + saved.string());
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(typed));
    EXPECT_EQ(run_command(quote(CLI) + " check " + quote(saved)).exit_code, 0);
    // What was typed at the dialog never reached the page.
    EXPECT_TRUE(document_json(saved) == document_json(flyer));
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

// The print export as PDF/X-1a, chosen in the findings window and saved
// through the real dialog.
TEST(WindowDialogs, PrintExportAsPdfX1a) {
    TempDir dir("hm_window_x1a_");
    const fs::path flyer = dir / "flyer.hmly";
    ASSERT_EQ(run_command(quote(CLI) + " template 1 " + quote(flyer)).exit_code, 0);
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "📁 ファイル"));
    ASSERT_TRUE(click_item(x, probe, "🖨️ 印刷用PDFを書き出し..."));
    ASSERT_TRUE(click_item(x, probe, "PDF/X-1a (CMYK)"));
    std::this_thread::sleep_for(500ms);
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-print-x1a.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);
    ASSERT_TRUE(click_item(x, probe, "このまま書き出す"));
    ASSERT_TRUE(wait_for_window(x, "名前を付けて保存")) << "no save dialog";
    std::this_thread::sleep_for(700ms);
    const std::string dialog = x.run("xdotool search --name 名前を付けて保存").out;
    ASSERT_EQ(x.run("xdotool windowfocus --sync " + dialog.substr(0, dialog.find('\n'))).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key --delay 50 ctrl+a").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 20 flyer-x1a.pdf").exit_code, 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(x.run("xdotool key --delay 50 Return").exit_code, 0);
    const fs::path pdf = dir / "flyer-x1a.pdf";
    EXPECT_EQ(wait_for_status(probe, "PDFを出力しました", 20s), "PDFを出力しました: " + pdf.string());
    const auto info = run_command("pdfinfo " + quote(pdf));
    EXPECT_NE(info.out.find("PDF subtype:    PDF/X-1:2001"), std::string::npos) << info.out;
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

TEST(WindowDialogs, SigtermEndsTheProgramWithinASecondWhileAFileDialogIsOpen) {
    TempDir dir("hm_window_dialog_term_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "📁 ファイル"));
    ASSERT_TRUE(click_item(x, probe, "📂 開く (.hmly)..."));
    ASSERT_TRUE(wait_for_window(x, "開く")) << "no open dialog";
    std::this_thread::sleep_for(300ms);
    const auto sent = std::chrono::steady_clock::now();
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(2s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
}

// Objects copied in one editor process paste in another: through the system
// clipboard in our own format, pictures and all.
// The merge panel in the real window: the CSV chosen in GTK's open dialog,
// record 2 shown on the card, and the file on disk still holding its fields.
TEST(WindowDialogs, MergePanelShowsARecordOnTheCanvas) {
    TempDir dir("hm_window_merge_");
    const fs::path card = dir / "card.hmly";
    ASSERT_EQ(run_command(quote(CLI) + " template 6 " + quote(card)).exit_code, 0);
    const std::string csv = "氏名,役職\n山田 一郎,店長\n佐藤 二郎,副店長\n";
    write_bytes(dir / "staff.csv", std::vector<std::uint8_t>(csv.begin(), csv.end()));
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), card.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "📁 ファイル"));
    ASSERT_TRUE(click_item(x, probe, "差し込み印刷..."));
    ASSERT_TRUE(click_item(x, probe, "CSVファイルを選ぶ..."));
    ASSERT_TRUE(wait_for_window(x, "開く")) << "no open dialog";
    std::this_thread::sleep_for(700ms);
    const std::string dialog = x.run("xdotool search --name 開く").out;
    ASSERT_EQ(x.run("xdotool windowfocus --sync " + dialog.substr(0, dialog.find('\n'))).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key --delay 50 ctrl+l").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 20 " + quote(dir / "staff.csv")).exit_code, 0);
    // The location field's completion may take the first Return.
    for (int i = 0; i < 5 && x.run("xdotool search --name 開く").exit_code == 0; ++i) {
        std::this_thread::sleep_for(600ms);
        (void)x.run("xdotool key --delay 50 Return");
    }
    EXPECT_EQ(wait_for_status(probe, "差し込みデータ"), "差し込みデータを読み込みました: staff.csv (2 件、2 列)");
    std::this_thread::sleep_for(500ms);
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-merge-panel.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);
    ASSERT_TRUE(wait_for_item(probe, "«役職»"));
    ASSERT_TRUE(click_item(x, probe, "▶"));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(x.run("import -window root " + quote(fs::path(HM_BIN_DIR) / "window-test-merge-record-2.png")).exit_code, 0);
    ASSERT_TRUE(click_item(x, probe, "💾 保存"));
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + card.string());
    EXPECT_NE(document_json(card).find("«氏名»"), std::string::npos);
    EXPECT_EQ(document_json(card).find("佐藤"), std::string::npos);
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

TEST(WindowDialogs, ObjectsCopiedInOneWindowPasteInAnother) {
    TempDir dir("hm_window_clip_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe_a = dir / "probe-a.txt", probe_b = dir / "probe-b.txt";
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    TempDir& d = dir;
    Child a({APP.string(), flyer.string()}, dialog_env(x, d, probe_a));
    Child b({APP.string()}, dialog_env(x, d, probe_b));
    ASSERT_TRUE(wait_for_item(probe_a, "🔤 テキスト追加"));
    ASSERT_TRUE(wait_for_item(probe_b, "🔤 テキスト追加"));
    auto window_of = [&](pid_t pid) {
        const std::string out = x.run("xdotool search --all --pid " + std::to_string(pid) + " --onlyvisible --class hanamori-layout").out;
        return out.substr(0, out.find('\n'));
    };
    const std::string wa = window_of(a.pid), wb = window_of(b.pid);
    ASSERT_FALSE(wa.empty());
    ASSERT_FALSE(wb.empty());
    ASSERT_NE(wa, wb);

    ASSERT_EQ(x.run("xdotool windowfocus --sync " + wa).exit_code, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(x.run("xdotool key --delay 80 ctrl+a ctrl+c").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe_a, "17 個"), "17 個のオブジェクトをコピーしました。");

    ASSERT_EQ(x.run("xdotool windowfocus --sync " + wb).exit_code, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(x.run("xdotool key --delay 80 ctrl+v").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe_b, "貼り付け"), "貼り付けました。");

    // B saves what it pasted, through its own dialog.
    ASSERT_EQ(x.run("xdotool key --delay 80 ctrl+s").exit_code, 0);
    ASSERT_TRUE(wait_for_window(x, "名前を付けて保存"));
    std::this_thread::sleep_for(500ms);
    const std::string dialog = x.run("xdotool search --name 名前を付けて保存").out;
    ASSERT_EQ(x.run("xdotool windowfocus --sync " + dialog.substr(0, dialog.find('\n'))).exit_code, 0);
    const fs::path saved = dir / "pasted.hmly";
    ASSERT_EQ(x.run("xdotool key --delay 50 ctrl+a").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 20 " + quote(dir / "pasted")).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key --delay 50 Return").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe_b, "保存しました"), "保存しました: " + saved.string());
    const std::string json = document_json(saved), original = document_json(flyer);
    auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(json, "\"rect\""), 17u);
    EXPECT_NE(json.find("プレミアムノートPC"), std::string::npos);
    // In place, with their styles: everything after the title is the same.
    EXPECT_TRUE(json.substr(json.find("\"pages\"")) == original.substr(original.find("\"pages\"")));
    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(a.wait_for(10s), 0);
    EXPECT_EQ(b.wait_for(10s), 0);
}

// The window manager's close request (WM_DELETE_WINDOW), as the title bar's
// close button sends it; there is no window manager under Xvfb, so the test
// sends it itself through libX11, loaded at run time.
bool send_close_request(const std::string& display, const std::string& window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open && atom && send && flush && close) {
        if (Display* d = open(display.c_str())) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = std::stoul(window);
            e.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            sent = send(d, e.xclient.window, False, NoEventMask, &e) != 0;
            flush(d);
            close(d);
        }
    }
    dlclose(x11);
    return sent;
}

TEST(WindowDialogs, ClosingTheWindowEndsTheProgramWithinASecondWhileAFileDialogIsOpen) {
    TempDir dir("hm_window_dialog_close_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "📁 ファイル"));
    const std::string found =
        x.run("xdotool search --all --pid " + std::to_string(app.pid) + " --onlyvisible --class hanamori-layout").out;
    const std::string main_window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(main_window.empty());
    ASSERT_TRUE(click_item(x, probe, "🖨️ 印刷用PDFを書き出し..."));
    ASSERT_TRUE(click_item(x, probe, "このまま書き出す"));
    ASSERT_TRUE(wait_for_window(x, "名前を付けて保存")) << "no save dialog";
    std::this_thread::sleep_for(300ms);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_close_request(x.display, main_window));
    EXPECT_EQ(app.wait_for(2s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
}

// SIGTERM asks as the close button does; a second one while the question is
// up ends the program at once, the unsaved work kept as a recovery copy.
TEST(WindowDialogs, ASecondSigtermEndsAtOnceAndKeepsTheWork) {
    TempDir dir("hm_window_term_twice_");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    const fs::path folder = dir / "hanamori-layout" / "recovery";
    Child app({APP.string()}, dialog_env(x, dir, probe));
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    ASSERT_TRUE(wait_for_item(probe, "##text", 10s));
    kill(app.pid, SIGTERM);
    ASSERT_TRUE(wait_for_item(probe, "保存しない", 10s)) << "no question before closing";
    const auto sent = std::chrono::steady_clock::now();
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(2s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    const std::optional<fs::path> copy = recovery_copy(folder);
    ASSERT_TRUE(copy) << "the unsaved work was not kept";
    EXPECT_NE(document_json(*copy).find("\"Text\""), std::string::npos);
}

}  // namespace

// The window sleeps while nothing changes: a click and a key tap that come
// after a quiet spell, with no pause between press and release and no hover
// first, must still land.
TEST(Window, QuickClicksAndKeyTapsLandAfterTheWindowHasSlept) {
    TempDir dir("hm_window_idle_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                               "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    auto add_text = wait_for_item(probe, "🔤 テキスト追加");
    ASSERT_TRUE(add_text);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(x.run("xdotool mousemove " + std::to_string(add_text->cx()) + " " + std::to_string(add_text->cy()) +
                    " click 1")
                  .exit_code,
              0);
    EXPECT_TRUE(wait_for_item(probe, "##text", 5s)) << "the click after the quiet spell was lost";
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+z").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "元に戻しました。", 5s), "元に戻しました。");
    kill(app.pid, SIGTERM);
    if (shown_within(probe, "保存しない", 5s)) {
        ASSERT_TRUE(click_item(x, probe, "保存しない"));
    }
    EXPECT_EQ(app.wait_for(10s), 0);
}

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A document's JSON without its layout's spaces and line breaks (the texts
// looked for have none).
std::string compact_json(const fs::path& package) {
    std::string out;
    for (char c : document_json(package))
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// One click on X types in it and what is typed stays in it (Ctrl+A and
// Backspace there never touch the page's objects); Escape in the text field
// keeps the text; Ctrl+S with a field still typing leaves no unsaved mark;
// the closing question answers Escape and Enter.
TEST(Window, FieldsKeepTheirKeysAndEscapeKeepsWhatWasTyped) {
    TempDir dir("hm_window_fields_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    const std::size_t objects = count_of(document_json(flyer), "\"id\"");
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                               "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_status(probe, "開きました", 20s).starts_with("開きました"));
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    ASSERT_TRUE(click_item(x, probe, "##X:"));
    ASSERT_EQ(x.run("xdotool key ctrl+a BackSpace Delete").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 40 300").exit_code, 0);
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    ASSERT_TRUE(click_item(x, probe, "##text"));
    ASSERT_EQ(x.run("xdotool key ctrl+a").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 40 natsumatsuri").exit_code, 0);
    ASSERT_EQ(x.run("xdotool key Escape").exit_code, 0);
    std::this_thread::sleep_for(300ms);
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-fields.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);

    // Typing in Y, saved while the field still has the keyboard.
    ASSERT_TRUE(click_item(x, probe, "##Y:"));
    ASSERT_EQ(x.run("xdotool type --delay 40 120").exit_code, 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+s").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + flyer.string());
    EXPECT_EQ(wait_for_title(x, "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n"), "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n");
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(window_name(x), "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP\n") << "marked unsaved after the field let go";
    const std::string json = compact_json(flyer);
    EXPECT_EQ(count_of(json, "\"id\""), objects + 1) << "objects were deleted or added";
    EXPECT_NE(json.find("\"natsumatsuri\""), std::string::npos) << "Escape lost the typed text";
    EXPECT_NE(json.find("\"x\":300.0,\"y\":120.0"), std::string::npos) << json.substr(json.rfind("\"rect\""), 80);

    // Saved: the window ends without asking.
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

TEST(Window, TheClosingQuestionAnswersTheKeyboard) {
    TempDir dir("hm_window_prompt_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), flyer.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                               "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_status(probe, "開きました", 20s).starts_with("開きました"));
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    kill(app.pid, SIGTERM);
    ASSERT_TRUE(wait_for_item(probe, "保存しない", 10s));
    const fs::path shot = fs::path(HM_BIN_DIR) / "window-test-prompt.png";
    ASSERT_EQ(x.run("import -window root " + quote(shot)).exit_code, 0);
    ASSERT_EQ(x.run("xdotool key Escape").exit_code, 0);  // キャンセル
    EXPECT_EQ(app.wait_for(1500ms), -1) << "Escape did not cancel";
    kill(app.pid, SIGTERM);
    ASSERT_TRUE(wait_for_item(probe, "保存しない", 10s));
    const std::size_t before = count_of(document_json(flyer), "\"id\"");
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);  // 保存
    EXPECT_EQ(app.wait_for(10s), 0);
    EXPECT_EQ(count_of(document_json(flyer), "\"id\""), before + 1);
}

// Through IBus with Mozc: a composition is committed where it was typed when
// the user clicks elsewhere, in the panel or on the page, converted or not,
// and never shows up in the field clicked; full-width digits are numbers.
TEST(Window, ACompositionStaysWhereItWasTypedWhenTheUserClicksElsewhere) {
    TempDir dir("hm_window_commit_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    ImeWindow app(dir.path, x.display, probe, flyer);
    ASSERT_TRUE(wait_for_item(probe, "🔤 テキスト追加", 30s)) << "the window did not start in the input method session";
    ASSERT_TRUE(click_item(x, probe, "🔤 テキスト追加"));
    ASSERT_TRUE(click_item(x, probe, "##text"));
    ASSERT_EQ(x.run("xdotool key ctrl+a BackSpace").exit_code, 0);
    // Not converted, then a click on X: X takes the keyboard, the text stays.
    ASSERT_EQ(x.run("xdotool type --delay 40 sakura").exit_code, 0);
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(click_item(x, probe, "##X:"));
    // Full width from the input method, committed by it (Enter), then the field's Enter.
    ASSERT_EQ(x.run("xdotool type --delay 40 300").exit_code, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(x.run("xdotool key Return").exit_code, 0);
    // Converted, then a click on the page beside it.
    ASSERT_TRUE(click_item(x, probe, "##text"));
    ASSERT_EQ(x.run("xdotool key ctrl+End").exit_code, 0);
    ASSERT_EQ(x.run("xdotool type --delay 40 hana").exit_code, 0);
    ASSERT_EQ(x.run("xdotool key space").exit_code, 0);
    std::this_thread::sleep_for(600ms);
    const fs::path composing = fs::path(HM_BIN_DIR) / "window-test-composing.png";
    ASSERT_EQ(x.run("import -window root " + quote(composing)).exit_code, 0);
    const auto canvas = wait_for_item(probe, "##canvas");
    ASSERT_TRUE(canvas);
    // Left of the page at 69 %: grey canvas, nothing there.
    x.run("xdotool mousemove " + std::to_string(canvas->x0 + 20) + " " + std::to_string(canvas->cy()));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(x.run("xdotool click 1").exit_code, 0);
    std::this_thread::sleep_for(600ms);
    const fs::path committed = fs::path(HM_BIN_DIR) / "window-test-committed.png";
    ASSERT_EQ(x.run("import -window root " + quote(committed)).exit_code, 0);

    ASSERT_EQ(x.run("xdotool key --delay 0 ctrl+s").exit_code, 0);
    EXPECT_EQ(wait_for_status(probe, "保存しました"), "保存しました: " + flyer.string());
    const std::string json = compact_json(flyer);
    EXPECT_NE(json.find("\"さくら花\""), std::string::npos) << json.substr(json.size() > 600 ? json.size() - 600 : 0);
    EXPECT_EQ(count_of(json, "さくら"), 1u);
    EXPECT_NE(json.find("\"x\":300.0"), std::string::npos) << "the full-width 300 was not taken";
}

}  // namespace

namespace {

// The template gallery and the pages panel's pictures in the real window:
// the pictures appear, "テンプレートとして保存" writes into the data folder.
TEST(Window, TheGalleryShowsPicturesAndSavesAUserTemplate) {
    TempDir dir("hm_window_");
    const fs::path flyer = write_sale_flyer(dir);
    ASSERT_FALSE(flyer.empty());
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const fs::path probe = dir / "probe.txt";
    const fs::path data = dir / "data";
    Child app({APP.string(), flyer.string()},
              {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(), "GSETTINGS_BACKEND=memory",
               "XDG_STATE_HOME=" + dir.path.string(), "XDG_DATA_HOME=" + data.string()});
    ASSERT_GT(app.pid, 0);
    auto page = wait_for_item(probe, "ページ 1");
    ASSERT_TRUE(page) << "no pages panel";
    // The page's picture is drawn above its name within a few seconds.
    double ink = 0;
    const fs::path panel = fs::path(HM_BIN_DIR) / "window-test-page-pictures.png";
    // (A blank box has no dark pixel; the flyer's picture is mostly paper.)
    for (int i = 0; i < 50 && ink < 0.01; ++i) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(x.run("import -window root " + quote(panel)).exit_code, 0);
        ink = dark_share(panel, page->x0 + 4, page->y0 + 2, page->x1 - page->x0 - 8, page->y1 - page->y0 - 24);
    }
    EXPECT_GE(ink, 0.01) << "no picture of the page in the pages panel";

    ASSERT_TRUE(click_item(x, probe, "➕ 挿入"));
    ASSERT_TRUE(click_item(x, probe, "🎉 テンプレートから選ぶ..."));
    auto sale = wait_for_item(probe, "このテンプレートを使う##🎉 セール・特売チラシ (A4)", 10s);
    ASSERT_TRUE(sale) << "no gallery";
    // The card's picture stands above its name and button.
    const fs::path gallery = fs::path(HM_BIN_DIR) / "window-test-gallery.png";
    ink = 0;
    for (int i = 0; i < 50 && ink < 0.05; ++i) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(x.run("import -window root " + quote(gallery)).exit_code, 0);
        ink = dark_share(gallery, sale->x0, sale->y0 - 190, sale->x1 - sale->x0, 150);
    }
    EXPECT_GE(ink, 0.05) << "no picture on the sale flyer's card";

    ASSERT_TRUE(click_item(x, probe, "テンプレートとして保存"));
    const fs::path saved = data / "hanamori-layout" / "templates" / hm::path_from_utf8("秋の大感謝セールチラシ.hmly");
    for (int i = 0; i < 100 && !fs::exists(saved); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_regular_file(saved));
    // Listed at the end, under "マイテンプレート": the wheel scrolls down to it.
    x.run("xdotool mousemove " + std::to_string(sale->cx()) + " " + std::to_string(sale->y0 - 100));
    for (int i = 0; i < 30; ++i) x.run("xdotool click 5");
    EXPECT_TRUE(wait_for_item(probe, "このテンプレートを使う##秋の大感謝セールチラシ", 10s)) << "not listed";
    std::this_thread::sleep_for(1s);
    const fs::path mine = fs::path(HM_BIN_DIR) / "window-test-gallery-mine.png";
    ASSERT_EQ(x.run("import -window root " + quote(mine)).exit_code, 0);
    ASSERT_TRUE(click_item(x, probe, "キャンセル"));
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}

}  // namespace

namespace {

// Pixels of a screenshot's part within ±3 of `rgb` on each channel.
long pixels_near(const fs::path& png, const Rect& r, std::array<int, 3> rgb) {
    const fs::path ppm = fs::path(png).replace_extension(".ppm");
    const std::string area = std::to_string(r.x1 - r.x0) + "x" + std::to_string(r.y1 - r.y0) + "+" +
                             std::to_string(r.x0) + "+" + std::to_string(r.y0);
    if (run_command("convert " + quote(png) + " -crop " + area + " +repage -depth 8 " + quote(ppm)).exit_code != 0)
        return -1;
    const std::string bytes = read_text(ppm);
    fs::remove(ppm);
    // "P6\nW H\n255\n" then the pixels.
    std::size_t at = 0;
    for (int fields = 0; fields < 4 && at < bytes.size(); ++at)
        if (std::isspace(static_cast<unsigned char>(bytes[at])) &&
            (at == 0 || !std::isspace(static_cast<unsigned char>(bytes[at - 1]))))
            ++fields;
    long n = 0;
    for (std::size_t i = at; i + 2 < bytes.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(int(static_cast<unsigned char>(bytes[i + c])) - rgb[c]) <= 3;
        n += near;
    }
    return n;
}

}  // namespace

// "CMYKプレビュー" on the sale flyer with a blue square added: the red band and
// the blue turn to what the print profile gives back, side by side with the
// preview off (build/window-test-cmyk-off.png, -on.png).
TEST(Window, CmykPreviewShowsTheRedBandAndABlueSquareAsTheyWillPrint) {
    TempDir dir("hm_window_cmyk_");
    hm::Document doc = hm::make_template(1);
    hm::Shape blue;
    blue.fill = hm::Rgba{0, 0, 255, 255};
    doc.pages[0].objs.push_back(hm::Obj{doc.next_id++, hm::R{60, 560, 200, 150}, blue, hm::LockState::Free});
    const fs::path file = dir / "flyer.hmly";
    ASSERT_TRUE(hm::save_package(doc, file));
    auto proof = hm::make_soft_proof(hm::cmyk_output_profile());
    ASSERT_TRUE(proof);
    auto proofed = [&](std::array<int, 3> c) {
        const auto p = hm::proof_colour((*proof)->colours, std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]));
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> red{220, 50, 40}, pure_blue{0, 0, 255};

    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const fs::path probe = dir / "probe.txt";
    Child app({APP.string(), file.string()}, {"DISPLAY=" + x.display, "HM_PROBE_FILE=" + probe.string(),
                                              "GSETTINGS_BACKEND=memory", "XDG_STATE_HOME=" + dir.path.string(),
                                              "XDG_DATA_HOME=" + dir.path.string()});
    ASSERT_TRUE(wait_for_status(probe, "開きました", 60s).starts_with("開きました"));
    auto canvas = wait_for_item(probe, "##canvas");
    ASSERT_TRUE(canvas);
    std::this_thread::sleep_for(500ms);
    const fs::path off = fs::path(HM_BIN_DIR) / "window-test-cmyk-off.png";
    const fs::path on = fs::path(HM_BIN_DIR) / "window-test-cmyk-on.png";
    ASSERT_EQ(x.run("import -window root " + quote(off)).exit_code, 0);

    ASSERT_TRUE(click_item(x, probe, "CMYKプレビュー"));
    EXPECT_EQ(wait_for_status(probe, "CMYKプレビュー:"), "CMYKプレビュー: 印刷したときの色で表示しています");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(x.run("import -window root " + quote(on)).exit_code, 0);
    run_command("convert " + quote(off) + " " + quote(on) + " +append " +
                quote(fs::path(HM_BIN_DIR) / "window-test-cmyk-side-by-side.png"));

    // Thousands of pixels of each colour before; after, none as they were and
    // as many in their proofed colours.
    const long band = pixels_near(off, *canvas, red), square = pixels_near(off, *canvas, pure_blue);
    EXPECT_GT(band, 2000);
    EXPECT_GT(square, 2000);
    EXPECT_LT(pixels_near(on, *canvas, pure_blue), square / 100);
    EXPECT_LT(pixels_near(on, *canvas, red), band / 100);
    EXPECT_GT(pixels_near(on, *canvas, proofed(pure_blue)), square * 9 / 10);
    EXPECT_GT(pixels_near(on, *canvas, proofed(red)), band * 9 / 10);

    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait_for(10s), 0);
}
