// The faces a text box's layout draws with, one set per character style:
// the style's family at its weight, the default family's face, and faces
// the registry finds for characters neither has. Horizontal lines, columns
// and readings all choose through this. Internal to the layout module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm::layout_detail {

// A character style as the box or a run gives it, the family name not
// copied (it lives in the box, which outlives the layout).
struct StyleRef {
    const std::string* font = nullptr;
    float size = 18.0f;
    Rgba color{};
    FontWeight weight = FontWeight::Regular;
    float tracking = 0.0f;
    friend bool operator==(const StyleRef& a, const StyleRef& b) {
        return a.size == b.size && a.color == b.color && a.weight == b.weight && a.tracking == b.tracking &&
               *a.font == *b.font;
    }
};

// The faces and measures of one character style.
struct StyleFaces {
    std::uint16_t primary = 0;   // into FaceTable::faces
    std::uint16_t fallback = 0;  // the default family's; the primary when that is the same or missing
    const std::string* family = nullptr;  // where characters neither has are looked up
    const std::string* asked = nullptr;   // the family name the style gives
    bool bold = false;
    float size = 1.0f;      // points, at least 1
    float tracking = 0.0f;  // points after each character
    std::optional<Rgba> color;  // only where it is not the box's
    std::unordered_map<char32_t, std::uint16_t> found{};  // characters looked up beyond the two faces
};

// A list whose first N items live in place: a layout of one style and a
// few faces allocates nothing for them.
template <class T, std::size_t N>
class SmallList {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](std::size_t i) { return i < N ? first_[i] : rest_[i - N]; }
    const T& operator[](std::size_t i) const { return i < N ? first_[i] : rest_[i - N]; }
    T& front() { return first_[0]; }
    const T& front() const { return first_[0]; }
    void push_back(T v) { emplace_back() = std::move(v); }
    T& emplace_back() {
        ++count_;
        if (count_ <= N) return first_[count_ - 1];
        return rest_.emplace_back();
    }

private:
    std::array<T, N> first_{};
    std::vector<T> rest_;
    std::size_t count_ = 0;
};

struct FaceTable {
    static constexpr std::uint16_t NO_FACE = 0xFFFF;

    FaceAccess* access = nullptr;
    SmallList<FacePtr, 4> faces;
    // Per face: emboldened by the drawer (bits for the first 64, which is
    // nearly always all of them: no allocation).
    std::uint64_t synthetic_low = 0;
    std::vector<bool> synthetic_high;
    bool synthetic(std::size_t i) const { return i < 64 ? (synthetic_low >> i & 1) != 0 : synthetic_high[i - 64]; }
    SmallList<StyleFaces, 1> styles;

    std::uint16_t add(FacePtr face, bool synthetic_bold);
    // Adds the faces of `style` as styles.back(). False when neither its
    // family nor the default family has a face that loads.
    bool add_style(const StyleRef& style, const TextBox& box);
    // A face for a character neither of the style's two faces has, or NO_FACE.
    std::uint16_t face_elsewhere(std::uint16_t style, char32_t c);
    // Whether the default family's face differs from the primary.
    bool has_fallback(std::uint16_t style) const { return styles[style].fallback != styles[style].primary; }
};

// The most distinct character styles one box is laid out with.
inline constexpr std::size_t MAX_STYLES = 1024;

// The faces of every style of the box and which style each character of
// `text` (the box's text decoded, perhaps cut short) takes: `per_char`
// stays empty when all take style 0. False when the first style has no face.
bool choose_faces(const TextBox& box, std::u32string_view text, FaceTable& table,
                  std::vector<std::uint16_t>& per_char);

}  // namespace hm::layout_detail
