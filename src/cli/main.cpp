// hanamori-cli: the engine's jobs from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "cli/commands.h"
#include "model/package.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.h"
#endif

namespace hm::cli {

// Picks the command named by the first argument from a table and hands the remaining arguments to
// its handler, whose return value becomes the process's exit code. The same table supplies the
// help text, so dispatch and help share one list. The helpers at the top print to stderr and
// return the code to exit with: 2 for a wrong call, 1 for a job that failed.
int usage(const char* line) {
    std::fprintf(stderr, "usage: hanamori-cli %s\n", line);
    return 2;
}

int fail(const char* what, const std::string& text) {
    // An empty `what` drops the prefix and its colon; it is dereferenced here, so it must not be
    // null.
    if (*what) std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

Result<Document> open_package(const std::string& path) {
    Result<Document> doc = load_package(path_from_utf8(path));
    // The error is printed here and still returned, so a caller only has to test the result and
    // should not print it again.
    if (!doc) fail("開くのに失敗しました", doc.error().text);
    return doc;
}

namespace {

struct Command {
    const char* name;
    const char* usage;
    // Null on a row that only adds a help line; run() passes over such rows.
    int (*run)(const Args&);
};

const Command COMMANDS[] = {
    {"template", "template N OUT.hmly|OUT.pdf", cmd_template},
    {"check", "check [--print [--x1a [--profile FILE.icc]]] FILE.hmly", cmd_check},
    {"json", "json FILE.hmly", cmd_json},
    {"pictures", "pictures OUT.hmly PICTURE...", cmd_pictures},
    {"fonts", "fonts", cmd_fonts},
    {"layout", "layout FILE.hmly", cmd_layout},
    {"export", "export IN.hmly OUT.pdf [--print [--x1a [--profile FILE.icc]]]", cmd_export},
    {"export", "export IN.hmly OUT.png|OUT.jpg [--dpi N | --fit WxH|Instagram|X|LINE] [--page N] [--transparent]", nullptr},
    {"export", "export IN.hmly OUT.pdf --sheet [LAYOUT|PRESET] [--start N] [--marks] [--offset X,Y] [--scale P] [--calibration]", nullptr},
    {"merge", "merge IN.hmly DATA.csv OUT.pdf [--sheet [LAYOUT|PRESET]] [--start N] [--no-sheet]", cmd_merge},
    {"print", "print IN.hmly [--printer NAME] [--copies N] [--pages A-B] [--no-sheet]", cmd_print},
    {"open-pdf", "open-pdf IN.pdf OUT.hmly", cmd_open_pdf},
    {"render", "render IN.pdf PAGE SCALE OUT.png", cmd_render},
    {"import-pub", "import-pub [--direct|--editable] IN.pub OUT.hmly", cmd_import_pub},
    // Two forms, one help line each.
    {"recover", "recover --list", cmd_recover},
    {"recover", "recover FILE OUT.hmly", nullptr},
};

int print_help(std::FILE* to) {
    std::fprintf(to, "usage: hanamori-cli COMMAND [ARGS]\n       hanamori-cli --help | --version\ncommands:\n");
    for (const auto& c : COMMANDS) std::fprintf(to, "  %s\n", c.usage);
    // Help that was asked for goes to stdout and succeeds; the same text on stderr follows a wrong
    // call and gives 2.
    return to == stdout ? 0 : 2;
}

}  // namespace
}  // namespace hm::cli

namespace {

int run(const std::vector<std::string>& argv) {
    using namespace hm::cli;
    if (argv.size() < 2) return print_help(stderr);
    const std::string& name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") return print_help(stdout);
    if (name == "--version") {
        std::printf("hanamori-cli %s\n", HM_VERSION);
        return 0;
    }
    // The size check above keeps `begin() + 2` within range; with a command alone, `args` is
    // empty.
    Args args(argv.begin() + 2, argv.end());
    // The first row with this name and a handler wins, so `export --sheet` also reaches cmd_export
    // through the first export row.
    for (const auto& c : COMMANDS)
        if (name == c.name && c.run) return c.run(args);
    std::fprintf(stderr, "hanamori-cli: unknown command '%s'\n", name.c_str());
    return print_help(stderr);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Our text is UTF-8: the arguments come from the wide command line, and
    // the console is told to show what we print as UTF-8.
    (void)argc;
    (void)argv;
    SetConsoleOutputCP(CP_UTF8);
    return run(hm::utf8_arguments());
#else
    return run(std::vector<std::string>(argv, argv + argc));
#endif
}
