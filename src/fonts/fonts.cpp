#include "fonts/fonts.h"

namespace hm {
std::optional<std::uint16_t> LoadedFace::glyph_for(char32_t) const { return std::nullopt; }
float LoadedFace::advance_units(std::uint16_t) const { return 0; }
const FamilyEntry* FontRegistry::find_family(const std::string&) const { return nullptr; }
FacePtr FontRegistry::load_face(const FaceRef&) const { return nullptr; }
const FontRegistry& font_registry() { static FontRegistry r; return r; }
std::unique_ptr<FontRegistry> scan_font_folders(const std::vector<std::filesystem::path>&) { return std::make_unique<FontRegistry>(); }
FacePtr load_face_uncached(const FaceRef&) { return nullptr; }
std::string face_cache_key(const FaceRef&) { return {}; }
}  // namespace hm
