#include "pdf_export/writer.h"

namespace hm {

Result<std::optional<std::string>> use_image(ExportContext&, const std::string&, PageResourceUse&) {
    return make_error("画像を読み込めませんでした");
}

}  // namespace hm
