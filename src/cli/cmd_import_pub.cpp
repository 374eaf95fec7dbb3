#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "model/package.h"
#include "pub_import/pub_import.h"

namespace hm::cli {

// import-pub [--direct] IN.pub OUT.hmly: reports as the window's status bar
// would. --direct skips LibreOffice and runs the direct extraction only.
int cmd_import_pub(const Args& args) {
    const char* line = "import-pub [--direct] IN.pub OUT.hmly";
    bool direct = false;
    Args paths;
    for (const auto& a : args) {
        if (a == "--direct") direct = true;
        else paths.push_back(a);
    }
    if (paths.size() != 2) return usage(line);

    auto imported = direct ? extract_publisher(paths[0]) : import_publisher(paths[0]);
    if (!imported) return fail("Publisherファイルのインポートに失敗しました", imported.error().text);
    if (auto saved = save_package(imported->doc, paths[1]); !saved)
        return fail("保存失敗", saved.error().text);
    std::printf("%s: %s\n", paths[0].c_str(), imported->message.c_str());
    return 0;
}

}  // namespace hm::cli
