
/*
 * Builds a new document from picture files and saves it as a package. All the pictures go on the
 * first page, in the order of the arguments, and an error in any of them returns before the save,
 * so no partial package is written.
 */
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "picture/picture.h"
#include "model/package.h"
#include "platform/files.h"

namespace hm::cli {

// A blank document with each picture file inserted on its page the way the
// editor's insert-picture command places one, saved as a package.
int cmd_pictures(const Args& args) {
    if (args.size() < 2) return usage("pictures OUT.hmly PICTURE...");
    const std::filesystem::path out = path_from_utf8(args[0]);
    // Every input is compared with the output before the first one is read, so the save cannot
    // replace a source picture.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (Status same = check_output_not_input(path_from_utf8(args[i]), out); !same)
            return fail("保存失敗", same.error().text);
    Document doc = new_document();
    Page& page = doc.pages[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        Result<ByteVec> bytes = read_file(path_from_utf8(args[i]), MAX_PACKAGE_ENTRY);
        if (!bytes) return fail("画像を読み込めませんでした", args[i] + ": " + bytes.error().text);
        const ByteVec& b = bytes.value();
        Result<PictureInfo> info = picture_info(b);
        if (!info) return fail("画像を読み込めませんでした", args[i] + ": " + info.error().text);
        const R rect = inserted_picture_rect(page, info->width, info->height);
        // The bytes are moved into the document here, and b refers to those same bytes, so the
        // size and the rectangle must be worked out before this line.
        std::string key = add_image(doc, std::move(bytes.value()));
        page.objs.push_back(Obj{allocate_id(doc), rect, Picture{key, 1.0f}, LockState::Free});
    }
    Status st = save_package(doc, out);
    if (!st) return fail("保存失敗", st.error().text);
    std::printf("保存しました: %s\n", path_text(out).c_str());
    return 0;
}

}  // namespace hm::cli
