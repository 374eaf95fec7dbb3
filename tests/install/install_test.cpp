// `cmake --install` into a scratch prefix: what lands where, and that it works
// from there as a desktop would use it: the programs from an empty folder,
// the file type through the MIME database, the menu entry, the metadata, the
// icons and the manual pages, each checked with the desktop's own tools.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace {

using namespace hm::test_support;
namespace fs = std::filesystem;

// Taken from the build's own macro, so the file names, the ids inside the files and the icon name
// expected below follow one value. It is a std::string so that it can be joined to literals with
// +.
const std::string APP_ID = HM_APP_ID;
const std::string MIME_TYPE = "application/x-hanamori-layout";

// Stderr apart, every program of the line in one UTF-8 locale.
CommandResult run(const std::string& cmd) { return run_command("export LC_ALL=C.UTF-8; " + cmd, {{}, Stderr::Separate}); }

// One installation per test program: the build folder into <tmp>/prefix.
class Installed : public ::testing::Test {
protected:
    // Static because a new fixture object is made for every test, while the installation is made
    // once for the suite and shared. Tests read the prefix and do their own writing in sibling
    // folders under dir. A file written into the prefix would break the exact listing in
    // PutsEveryFileWhereTheDesktopLooks.
    static inline TempDir* dir = nullptr;
    static inline fs::path prefix;

    static void SetUpTestSuite() {
        dir = new TempDir("hm_install_");
        prefix = dir->path / "prefix";
        CommandResult r = run("cmake --install " + quote(fs::path(HM_BIN_DIR)) + " --prefix " + quote(prefix));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static fs::path share(const std::string& rel) { return prefix / "share" / rel; }
    static std::string bin(const std::string& name) { return quote(prefix / "bin" / name); }

    // A fresh, empty working folder; programs run in it with a home of their
    // own, without a display.
    static fs::path empty_folder(const std::string& name) {
        // The folder is fresh only if the name is used once: create_directories accepts one that
        // already exists. What a program writes under a relative name ends up in the "cwd" part of
        // the returned path.
        fs::path p = dir->path / name;
        fs::create_directories(p / "home");
        fs::create_directories(p / "cwd");
        return p;
    }
    static std::string in(const fs::path& folder, const std::string& cmd) {
        // Only builds the shell line; run() executes it. The command follows env, so it may begin
        // with further NAME=value words, as the LD_DEBUG and XDG_DATA_HOME uses below do. The
        // cache folder is set as well because an inherited XDG_CACHE_HOME would win over the new
        // HOME.
        return "cd " + quote(folder / "cwd") + " && env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quote(folder / "home") +
               " XDG_CACHE_HOME=" + quote(folder / "home/.cache") + " " + cmd;
    }
};

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    // Paths are relative to root with forward slashes, and the set makes the order of the
    // directory walk irrelevant. Folders are left out, so an empty one goes unnoticed.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), root).generic_string());
    return out;
}

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_keys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream in(read_text(file));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Splits at the first '=', so a value may hold more of them, and a language stays part of
        // its key, as in "Name[ja]". Group headers and blank lines have no '=' and drop out.
        // Finding one also proves the line is not empty before line[0] is read.
        if (eq != std::string::npos && line[0] != '#') keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Width, height and colour type from a PNG's IHDR chunk.
struct PngHeader {
    unsigned w = 0, h = 0, colour = 0;
};
PngHeader png_header(const fs::path& file) {
    const std::string b = read_text(file);
    // The colour type is byte 25, so 26 bytes are the least that can be read. Anything that is not
    // a PNG gives all zeros, which then fail the size checks of the callers.
    if (b.size() < 26 || b.compare(1, 3, "PNG") != 0 || b.compare(12, 4, "IHDR") != 0) return {};
    auto be32 = [&](std::size_t at) {
        // Each byte goes through unsigned char first, because a plain char may be signed and a
        // byte from 0x80 up would spread ones over the higher bits. The bytes 00 00 02 53 give 2 *
        // 256 + 83 = 595.
        return (unsigned(static_cast<unsigned char>(b[at])) << 24) | (unsigned(static_cast<unsigned char>(b[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(b[at + 2])) << 8) | unsigned(static_cast<unsigned char>(b[at + 3]));
    };
    return {be32(16), be32(20), unsigned(static_cast<unsigned char>(b[25]))};
}

// The command names `hanamori-cli --help` lists under "commands:".
std::vector<std::string> cli_commands(const std::string& help) {
    std::vector<std::string> names;
    // The 10 is the length of "commands:" and its line break, so reading starts on the first
    // command's line. From there to the end of the text, every line that is not blank counts as a
    // command, named by its first word.
    std::istringstream in(help.substr(help.find("commands:\n") + 10));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        if (words >> name) names.push_back(name);
    }
    return names;
}

TEST_F(Installed, PutsEveryFileWhereTheDesktopLooks) {
    std::set<std::string> want = {
        "bin/hanamori-layout",
        "bin/hanamori-cli",
        "lib/hanamori-layout/libpdfium.so",
        "lib/hanamori-layout/hanamori-pub-reader",
        "share/applications/" + APP_ID + ".desktop",
        "share/mime/packages/" + APP_ID + ".xml",
        "share/metainfo/" + APP_ID + ".metainfo.xml",
        "share/man/man1/hanamori-layout.1.gz",
        "share/man/man1/hanamori-cli.1.gz",
        "share/doc/hanamori-layout/copyright",
        "share/doc/hanamori-layout/changelog.gz",
        "share/lintian/overrides/hanamori-layout",
    };
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string s = std::to_string(size);
        want.insert("share/icons/hicolor/" + s + "x" + s + "/apps/" + APP_ID + ".png");
    }
    // Equality of the sets fails for a file too many as well as for one missing, so a newly
    // installed file has to be added to the list above.
    EXPECT_EQ(files_under(prefix), want);
}

TEST_F(Installed, ProgramsRunFromAnEmptyFolderWithTheInstalledLibrary) {
    // The programs find the library relative to themselves, and nothing of
    // the build folder is left in them.
    for (const char* prog : {"hanamori-layout", "hanamori-cli"}) {
        // The loader replaces $ORIGIN with the folder of the running program, here bin, so the
        // path leads to the lib folder beside it wherever the prefix lies.
        CommandResult d = run("readelf -d " + bin(prog));
        ASSERT_EQ(d.exit_code, 0);
        EXPECT_NE(d.out.find("Library runpath: [$ORIGIN/../lib/hanamori-layout]"), std::string::npos) << prog;
        EXPECT_EQ(d.out.find(HM_BIN_DIR), std::string::npos) << prog;
    }
    const fs::path f = empty_folder("render");
    CommandResult made = run(in(f, bin("hanamori-cli") + " template 1 x.pdf"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // LD_DEBUG=files makes the loader report each library on stderr. Since run() keeps stderr
    // apart, stdout can still be compared exactly. The x.pdf it reads is the one the template
    // command just left in the same folder.
    CommandResult r = run(in(f, "LD_DEBUG=files " + bin("hanamori-cli") + " render x.pdf 0 1 x.png"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "595 x 842\n");
    const PngHeader png = png_header(f / "cwd/x.png");
    EXPECT_EQ(png.w, 595u);
    EXPECT_EQ(png.h, 842u);
    // The one loaded is the installed one, not the build folder's.
    const std::string lib = (prefix / "lib/hanamori-layout/libpdfium.so").string();
    EXPECT_NE(r.err.find("calling init: " + lib), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("calling init: " + (fs::path(HM_BIN_DIR) / "libpdfium.so").string()), std::string::npos);

    // The Publisher readers run in the installed reader process.
    const fs::path pub = fs::path(HM_CORPUS_DIR) / "pub/Sample.pub";
    for (const char* mode : {"--direct", "--editable"}) {
        CommandResult imported = run(in(f, bin("hanamori-cli") + " import-pub " + mode + " " + quote(pub) + " p.hmly"));
        EXPECT_EQ(imported.exit_code, 0) << mode << ": " << imported.err;
    }
}

TEST_F(Installed, HelpAndVersionNeedNoDisplay) {
    const fs::path f = empty_folder("help");
    struct Case {
        std::string args;
        std::string out_begins;
    };
    const Case cases[] = {
        {"hanamori-layout --help", "usage: hanamori-layout [FILE]\n"},
        {"hanamori-layout -h", "usage: hanamori-layout [FILE]\n"},
        {"hanamori-layout --version", "hanamori-layout " HM_VERSION "\n"},
        {"hanamori-cli --help", "usage: hanamori-cli COMMAND [ARGS]\n"},
        {"hanamori-cli -h", "usage: hanamori-cli COMMAND [ARGS]\n"},
        {"hanamori-cli --version", "hanamori-cli " HM_VERSION "\n"},
    };
    for (const Case& c : cases) {
        // Cuts the program's name off so that it can be replaced by its quoted path in the prefix.
        // For "hanamori-cli --help" the name is the first 12 characters, and " --help" is appended
        // with its leading space.
        const std::string prog = c.args.substr(0, c.args.find(' '));
        CommandResult r = run(in(f, bin(prog) + c.args.substr(prog.size())));
        EXPECT_EQ(r.exit_code, 0) << c.args;
        // rfind from position 0 can match only at the very start, so this asks whether the output
        // begins with the text.
        EXPECT_EQ(r.out.rfind(c.out_begins, 0), 0u) << c.args << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.args;
    }
    // The version alone on its line, nothing after it.
    EXPECT_EQ(run(in(f, bin("hanamori-cli") + " --version")).out, "hanamori-cli " HM_VERSION "\n");

    // After "--" an option's name is a file to open: here the window is
    // wanted, and without a display it cannot open.
    CommandResult file = run(in(f, "SDL_VIDEODRIVER=x11 " + bin("hanamori-layout") + " -- --version"));
    EXPECT_EQ(file.exit_code, 1);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err.rfind("hanamori-layout: ウィンドウを開けません", 0), 0u) << file.err;
}

TEST_F(Installed, DesktopEntryOpensItsOwnTypePdfAndPublisher) {
    const fs::path entry = share("applications/" + APP_ID + ".desktop");
    CommandResult v = run("desktop-file-validate " + quote(entry));
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
    // The validator can print warnings and still exit with 0, so the output is checked too.
    EXPECT_EQ(v.out + v.err, "") << "no warnings either";

    // Not const, because operator[] adds a missing key with an empty value. Such a key then fails
    // its comparison below instead of stopping the test.
    auto keys = desktop_keys(entry);
    EXPECT_EQ(keys["Name"], "Hanamori Layout");
    EXPECT_EQ(keys["Exec"], "hanamori-layout %f");
    EXPECT_EQ(keys["Icon"], APP_ID);
    EXPECT_EQ(keys["Categories"], "Graphics;Publishing;");
    EXPECT_EQ(keys["StartupWMClass"], "hanamori-layout") << "the window class the program sets";
    for (const char* key : {"Name[ja]", "Comment[ja]", "Comment"}) EXPECT_FALSE(keys[key].empty()) << key;
    std::set<std::string> types;
    std::istringstream mt(keys["MimeType"]);
    // The closing ';' of the list adds no empty entry, since getline stops when nothing is left.
    // Order does not matter, and further types are allowed.
    for (std::string t; std::getline(mt, t, ';');) types.insert(t);
    for (const std::string& t : {MIME_TYPE, std::string("application/pdf"), std::string("application/vnd.ms-publisher")})
        EXPECT_TRUE(types.count(t)) << t;
}

TEST_F(Installed, MimeDatabaseKnowsHmlyByNameAndByContent) {
    // A data folder of our own, compiled by update-mime-database, read by
    // xdg-mime the way a desktop without its own library reads it.
    const fs::path data = dir->path / "mime-data";
    // The database is compiled outside the prefix because update-mime-database writes its
    // generated files next to the packages folder.
    fs::create_directories(data / "mime/packages");
    fs::copy_file(share("mime/packages/" + APP_ID + ".xml"), data / "mime/packages" / (APP_ID + ".xml"));
    CommandResult u = run("update-mime-database " + quote(data / "mime"));
    ASSERT_EQ(u.exit_code, 0) << u.err;
    EXPECT_NE(read_text(data / "mime/subclasses").find(MIME_TYPE + " application/zip"), std::string::npos);

    const fs::path f = empty_folder("mime");
    ASSERT_EQ(run(in(f, bin("hanamori-cli") + " template 3 card.hmly")).exit_code, 0);
    // Without an extension only the content can identify the copy. The plain zip that follows is
    // the opposite case: it contains a layout file but must not be taken for one.
    fs::copy_file(f / "cwd/card.hmly", f / "cwd/no-extension");
    ASSERT_EQ(run("cd " + quote(f / "cwd") + " && zip -q plain.zip card.hmly").exit_code, 0);
    // The new type comes from the folder compiled above, the system's own types, such as
    // application/zip, from /usr/share. The space at the end separates the settings from the
    // command.
    const std::string env = "XDG_DATA_HOME=" + quote(data) + " XDG_DATA_DIRS=/usr/share ";
    struct Case {
        const char* file;
        std::string type;
    };
    for (const Case& c : {Case{"card.hmly", MIME_TYPE}, Case{"no-extension", MIME_TYPE}, Case{"plain.zip", "application/zip"}}) {
        CommandResult q = run(in(f, env + "xdg-mime query filetype " + c.file));
        EXPECT_EQ(q.out, c.type + "\n") << c.file;
    }
    CommandResult ja = run(in(f, env + "mimetype --brief --describe --language=ja card.hmly"));
    EXPECT_EQ(ja.out, "Hanamori Layout 文書\n");
}

TEST_F(Installed, MetainfoValidatesAndNamesTheEntryTypeAndVersion) {
    const fs::path file = share("metainfo/" + APP_ID + ".metainfo.xml");
    // With --no-net no web address in the file is looked up, so the result does not depend on a
    // connection.
    CommandResult v = run("appstreamcli validate --no-net " + quote(file));
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
    const std::string xml = read_text(file);
    // These are plain text searches, so quoting and attribute order in the file matter. The
    // version includes its closing quote: 1.2 would not be satisfied by 1.2.3.
    for (const std::string& want :
         {"<id>" + APP_ID + "</id>", "<launchable type=\"desktop-id\">" + APP_ID + ".desktop</launchable>",
          "<mediatype>" + MIME_TYPE + "</mediatype>", std::string("<release version=\"" HM_VERSION "\""),
          std::string("<summary xml:lang=\"ja\">"), std::string("<screenshot type=\"default\">")})
        EXPECT_NE(xml.find(want), std::string::npos) << want;
}

TEST_F(Installed, IconsAtEverySizeFromTheWindowsOwnDrawing) {
    for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string s = std::to_string(size);
        const PngHeader h = png_header(share("icons/hicolor/" + s + "x" + s + "/apps/" + APP_ID + ".png"));
        EXPECT_EQ(h.w, size);
        EXPECT_EQ(h.h, size);
        EXPECT_EQ(h.colour, 6u) << "RGBA, for the rounded corners";
    }
    // The largest is exactly the picture the window embeds.
    EXPECT_EQ(read_text(share("icons/hicolor/256x256/apps/" + APP_ID + ".png")),
              read_text(fs::path(HM_BIN_DIR) / "icon/hanamori-layout.png"));
}

TEST_F(Installed, ManualPagesFormatCleanlyAndListEveryCommand) {
    for (const char* page : {"hanamori-layout", "hanamori-cli"}) {
        const fs::path file = share(std::string("man/man1/") + page + ".1.gz");
        // The formatted page is thrown away, as only the formatter's messages on stderr matter
        // here; the next command reads the text.
        CommandResult w = run("MANWIDTH=80 man --warnings -E UTF-8 -l " + quote(file) + " >/dev/null");
        EXPECT_EQ(w.exit_code, 0) << page;
        EXPECT_EQ(w.err, "") << page;
        CommandResult shown = run("MANWIDTH=80 man -l " + quote(file));
        EXPECT_NE(shown.out.find(std::string(page) + " - "), std::string::npos) << page;
        EXPECT_NE(shown.out.find("Hanamori Layout " HM_VERSION), std::string::npos) << page;
    }
    CommandResult help = run(bin("hanamori-cli") + " --help");
    const std::vector<std::string> commands = cli_commands(help.out);
    // Guards the loop below, which would pass without checking a thing if the help text were
    // parsed into an empty list.
    ASSERT_EQ(commands.size(), 16u) << help.out;
    // The wide setting keeps long entries from being wrapped, so that a command's name stays whole
    // on its line.
    const std::string man = run("MANWIDTH=200 man -l " + quote(share("man/man1/hanamori-cli.1.gz"))).out;
    // A name counts only as the first word of an indented line, with a space or line break after
    // it. A mention in running text is not enough, nor is a longer name that begins the same way:
    // "import" would not match "import-pub".
    for (const std::string& c : commands)
        EXPECT_TRUE(std::regex_search(man, std::regex("\n +" + c + "( |\n)"))) << "no entry for " << c;
}

}  // namespace
