#include <cstdio>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "model/package.h"
#include "platform/files.h"
#include "pub_import/pub_import.h"

namespace hm::cli {

// import-pub [--direct|--editable] IN.pub OUT.hmly: reports as the window's
// status bar would. --direct skips LibreOffice and runs the direct extraction
// only; --editable reads the file's own objects through libmspub and fails
// when libmspub cannot read it.
int cmd_import_pub(const Args& args) {
    const char* line = "import-pub [--direct|--editable] IN.pub OUT.hmly";
    bool direct = false, editable = false;
    Args paths;
    for (const auto& a : args) {
        if (a == "--direct") direct = true;
        else if (a == "--editable") editable = true;
        else paths.push_back(a);
    }
    if (paths.size() != 2 || (direct && editable)) return usage(line);

    if (Status same = check_output_not_input(path_from_utf8(paths[0]), path_from_utf8(paths[1])); !same)
        return fail("保存失敗", same.error().text);
    auto imported = editable ? import_publisher_editable(path_from_utf8(paths[0]))
                    : direct ? extract_publisher_only(path_from_utf8(paths[0]))
                             : import_publisher(path_from_utf8(paths[0]));
    if (!imported) return fail("Publisherファイルのインポートに失敗しました", import_failure_text(imported.error()));
    if (auto saved = save_package(imported->doc, path_from_utf8(paths[1])); !saved)
        return fail("保存失敗", saved.error().text);
    std::printf("%s: %s\n", paths[0].c_str(), imported->message.c_str());
    return 0;
}

}  // namespace hm::cli
