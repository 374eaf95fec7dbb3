// Copied objects on the system clipboard in our own format: the payload's
// reader against damaged bytes, two windows sharing one clipboard, and a
// round trip through GTK between two processes on an X server of our own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/clipboard.h"
#include "app/file_dialogs.h"
#include "app_fixture.h"
#include "support/test_support.h"
#include "templates/templates.h"

extern char** environ;

namespace {

using namespace hm;
using hm::test_app::make_bmp;
using hm::test_support::read_text;
using hm::test_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

ClipPayload sample(int picture_side = 3) {
    ClipPayload clip;
    clip.copy_id = "1234";
    Document doc = make_template(1);
    const std::string key = add_image(doc, make_bmp(picture_side, picture_side));
    Obj pic;
    pic.id = 900;
    pic.rect = R{10, 20, 30, 20};
    Picture p;
    p.image = key;
    pic.kind = p;
    clip.objs = {doc.pages[0].objs[0], pic};
    clip.images[key] = doc.images[key];
    return clip;
}

TEST(ClipPayload, RoundTripAndEveryDamagedFormRefused) {
    const ClipPayload clip = sample();
    const std::string bytes = clip_payload(clip);
    ASSERT_FALSE(bytes.empty());
    Result<ClipPayload> back = read_clip_payload(bytes);
    ASSERT_TRUE(back) << back.error().cause;
    EXPECT_EQ(back->copy_id, "1234");
    EXPECT_EQ(back->objs, clip.objs);
    ASSERT_EQ(back->images.size(), 1u);
    EXPECT_EQ(*back->images.begin()->second, *clip.images.begin()->second);

    // Cut off anywhere: refused, never read past the end.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(read_clip_payload(std::string_view(bytes).substr(0, n))) << n;
    const std::string head = "hanamori-layout-objects 1\n";
    const std::string json = bytes.substr(bytes.find("json "), bytes.find("image ") - bytes.find("json "));
    const std::string damaged[] = {
        "",
        "plain text someone copied",
        "hanamori-layout-objects 2\nid 1\n" + json + "end\n",
        head + "id 1\nend\n",                                       // no objects
        head + "id 1\n" + json + "end\n",                           // a picture without its bytes
        head + "id 1\n" + json + "image 1 ../../etc/passwd\nxend\n",  // not a key of ours
        head + "id 1\n" + json + "image 99999999999999999999 k\nend\n",
        head + "id 1\n" + json + "image -1 k\nend\n",
        head + "id 1\njson 5\n{oops" + "end\n",
        head + "id 1\n" + json + json + "end\n",                    // two object lists
        head + "id 1\nscript 3\nabcend\n",
        bytes + "more",
    };
    for (const std::string& d : damaged) {
        Result<ClipPayload> r = read_clip_payload(d);
        ASSERT_FALSE(r) << d.substr(0, 60);
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
    }
}

// Two windows on one system clipboard (as two processes would share it).
struct SharedClipboard {
    std::optional<std::string> text, objects;
    SystemClipboard for_window() {
        SystemClipboard c;
        c.get_text = [this] { return text; };
        c.set_text = [this](const std::string& t) {
            text = t;
            objects.reset();
        };
        c.set_objects = [this](const std::string& p, const std::string& t) {
            objects = p;
            text = t;
        };
        c.get_objects = [this] { return objects; };
        return c;
    }
};

TEST(Clipboard, CopyInOneWindowPasteInAnother) {
    SharedClipboard system;
    test_app::DialogScript sa, sb;
    AppState a = test_app::scripted_state(sa), b = test_app::scripted_state(sb);
    a.system_clipboard = system.for_window();
    b.system_clipboard = system.for_window();
    a.document = make_template(1);
    insert_picture_bytes(a, make_bmp(4, 4));
    const Obj picture = a.document.pages[0].objs.back();
    a.selection = {a.document.pages[0].objs[0].id, picture.id};
    copy_selection(a);
    ASSERT_TRUE(system.objects);

    // B never saw A's clip: the objects come from the clipboard, in place,
    // the picture with its bytes.
    paste(b);
    ASSERT_EQ(b.document.pages[0].objs.size(), 2u);
    const Obj& pasted = b.document.pages[0].objs[1];
    EXPECT_EQ(pasted.rect, picture.rect);
    const auto& key = std::get<Picture>(pasted.kind).image;
    ASSERT_TRUE(image_bytes(b.document, key));
    EXPECT_EQ(*image_bytes(b.document, key), *image_bytes(a.document, std::get<Picture>(picture.kind).image));
    EXPECT_EQ(b.selection.size(), 2u);

    // A pastes its own clip: 10 pt away on the page it came from.
    const std::size_t before = a.document.pages[0].objs.size();
    paste(a);
    ASSERT_EQ(a.document.pages[0].objs.size(), before + 2);
    EXPECT_EQ(a.document.pages[0].objs.back().rect.x, picture.rect.x + 10);

    // Another program's text replaces ours: it pastes as a text box.
    system.objects.reset();
    system.text = "お知らせ";
    paste(b);
    EXPECT_EQ(std::get<TextBox>(b.document.pages[0].objs.back().kind).text, "お知らせ");

    // Our name on bytes that are not ours: said, nothing pasted.
    system.objects = std::string("hanamori-layout-objects 1\ngarbage");
    const std::size_t objs = b.document.pages[0].objs.size();
    paste(b);
    EXPECT_EQ(b.document.pages[0].objs.size(), objs);
    EXPECT_EQ(b.status, "クリップボードの内容を読み取れませんでした");
}

// ---- Through GTK, between two processes --------------------------------------

// This test program run again as one side of the round trip: the owner puts
// the payload (and text) on the clipboard and answers until told to stop;
// the reader writes what it got. Both before gtest starts.
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

[[maybe_unused]] const bool child_role = [] {
    const char* role = std::getenv("HM_CLIPBOARD_ROLE");
    const char* dir = std::getenv("HM_CLIPBOARD_DIR");
    if (!role || !dir) return false;
    const fs::path d = dir;
    if (!toolkit_ready()) _exit(3);
    SystemClipboard c = window_clipboard();
    if (std::string(role) == "owner") {
        c.set_objects(read_text(d / "payload"), "コピーした文字");
        write_file(d / "owner.ready", "");
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(d / "reader.done") && std::chrono::steady_clock::now() < until) {
            pump_toolkit();
            std::this_thread::sleep_for(20ms);
        }
        _exit(0);
    }
    std::optional<std::string> got = c.get_objects();
    std::optional<std::string> text = c.get_text();
    write_file(d / "got", got.value_or(""));
    write_file(d / "got_text", text.value_or(""));
    write_file(d / "reader.done", "");
    _exit(got ? 0 : 4);
}();

pid_t spawn_self(const std::vector<std::string>& env_extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> ev;
    for (auto& s : env) ev.push_back(s.data());
    ev.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, ev.data()) != 0) return -1;
    return pid;
}

int wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(Clipboard, ObjectsTravelThroughGtkBetweenTwoProcesses) {
    TempDir dir("hm_clip_gtk_");
    // An X server of our own.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t xvfb = -1;
    std::vector<std::string> xargs{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                   "-nolisten", "tcp"};
    std::vector<char*> xa;
    for (auto& s : xargs) xa.push_back(s.data());
    xa.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", &fa, nullptr, xa.data(), environ), 0) << "Xvfb (scripts/setup.sh installs it)";
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty());
    const std::string display = "DISPLAY=:" + number;

    // A picture of 3 MB: more than one X request holds, so it travels in parts.
    const std::string payload = clip_payload(sample(1000));
    ASSERT_GT(payload.size(), 3'000'000u);
    write_file(dir / "payload", payload);
    const std::vector<std::string> common{display, "HM_CLIPBOARD_DIR=" + dir.path.string(), "GSETTINGS_BACKEND=memory"};
    auto with = [&](const std::string& role) {
        auto e = common;
        e.push_back("HM_CLIPBOARD_ROLE=" + role);
        return e;
    };
    const pid_t owner = spawn_self(with("owner"));
    ASSERT_GT(owner, 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(dir / "owner.ready") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(dir / "owner.ready"));
    const pid_t reader = spawn_self(with("reader"));
    ASSERT_GT(reader, 0);
    EXPECT_EQ(wait_exit(reader, 20s), 0);
    EXPECT_EQ(wait_exit(owner, 20s), 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    EXPECT_TRUE(read_text(dir / "got") == payload);
    EXPECT_EQ(read_text(dir / "got_text"), "コピーした文字");
    Result<ClipPayload> back = read_clip_payload(read_text(dir / "got"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->objs, sample(1000).objs);
}

}  // namespace
