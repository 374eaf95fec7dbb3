// Whether a face's licence lets a PDF carry it. A face whose OS/2 table
// declares restricted-licence embedding (fsType bit 1, with neither of the
// more permissive bits 2 and 3) or bitmap-only embedding (bit 9) is never
// written into a file: its outlines are what we would embed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "fonts/fonts.h"
#include "pdf_export/writer.h"

namespace hm {

// OS/2 fsType of the face, or nullopt when it has no OS/2 table.
std::optional<std::uint16_t> face_fs_type(const LoadedFace& face);

// True when fsType forbids embedding the outlines.
bool embedding_forbidden(std::uint16_t fs_type);
bool embedding_forbidden(const LoadedFace& face);

// The face's family name as its name table gives it (the English one when
// there is one), or the PostScript name.
std::string face_family_name(const LoadedFace& face);

// After the pages are built: fails with "埋め込みが許可されていないフォントが
// 使われています: {family}" (and the pages and ids of the text boxes that use
// the face) when a face of ctx.fonts may not be embedded.
Status check_font_embedding(const ExportContext& ctx);

}  // namespace hm
