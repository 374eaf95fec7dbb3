#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "model/package.h"
#include "platform/files.h"

namespace hm::cli {

// A blank document with each picture file inserted on its page the way the
// editor's insert-picture command places one, saved as a package.
int cmd_pictures(const Args& args) {
    if (args.size() < 2) return usage("pictures OUT.hmly PICTURE...");
    Document doc = new_document();
    Page& page = doc.pages[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        Result<ByteVec> bytes = read_file(args[i]);
        if (!bytes) return fail("画像を読み込めませんでした", args[i] + ": " + bytes.error().text);
        const ByteVec& b = bytes.value();
        int w = 0, h = 0, comp = 0;
        if (b.size() > INT_MAX || !stbi_info_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp) ||
            w <= 0 || h <= 0)
            return fail("画像を読み込めませんでした", args[i]);
        const float pw = std::min(page.w - 60.0f, 200.0f);
        const float ph = pw * static_cast<float>(h) / static_cast<float>(w);
        std::string key = add_image(doc, std::move(bytes.value()));
        page.objs.push_back(Obj{allocate_id(doc), R{(page.w - pw) / 2, (page.h - ph) / 2, pw, ph},
                                Picture{key, 1.0f}, LockState::Free});
    }
    const std::filesystem::path out = args[0];
    Status st = save_package(doc, out);
    if (!st) return fail("保存失敗", st.error().text);
    std::printf("保存しました: %s\n", out.string().c_str());
    return 0;
}

}  // namespace hm::cli
