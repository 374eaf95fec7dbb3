// The names of the model's enums, one table each, as the JSON form and the
// command-line tool spell them. A table that does not match its enum's
// count does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "model/document.h"

namespace hm {

// Ties the spelling of each model enum to its values by position: a value's number is the index of
// its name. Every table takes its length from the count constant beside the enum, so one name too
// many does not compile. enum_name goes from value to name when a document is written. The JSON
// reader goes the other way, searching a table for the name and casting the index back to the
// enum. Reordering a table therefore changes the meaning of stored documents without any error.
template <std::size_t N>
using EnumNames = std::array<std::string_view, N>;

// These strings are the file format: the reader compares them exactly, case included, and refuses
// a name it does not find. Renaming one makes documents saved with the old name unreadable.
inline constexpr EnumNames<HALIGN_COUNT> HALIGN_NAMES{"Left", "Center", "Right"};
inline constexpr EnumNames<VALIGN_COUNT> VALIGN_NAMES{"Top", "Middle", "Bottom"};
inline constexpr EnumNames<WRITING_MODE_COUNT> WRITING_MODE_NAMES{"Horizontal", "Vertical"};
inline constexpr EnumNames<FONT_WEIGHT_COUNT> FONT_WEIGHT_NAMES{"Regular", "Bold"};
inline constexpr EnumNames<SHAPE_KIND_COUNT> SHAPE_KIND_NAMES{"Rect",     "RoundRect", "Ellipse", "Star",
                                                                  "Triangle", "Polygon",   "Arrow",   "Bubble"};
// RoundRect and Ellipse are 0 and 1 here but 1 and 2 in SHAPE_KIND_NAMES, so an index from one
// table must not be used with the other.
inline constexpr EnumNames<BUBBLE_BODY_COUNT> BUBBLE_BODY_NAMES{"RoundRect", "Ellipse"};
inline constexpr EnumNames<LINE_DIR_COUNT> LINE_DIR_NAMES{"Down", "Up"};
inline constexpr EnumNames<LINE_DASH_COUNT> LINE_DASH_NAMES{"Solid", "Dashed", "Dotted"};
inline constexpr EnumNames<LINE_END_COUNT> LINE_END_NAMES{"None", "Arrow", "Circle"};
inline constexpr EnumNames<QR_LEVEL_COUNT> QR_LEVEL_NAMES{"L", "M", "Q", "H"};
// The reader looks gradient kinds up here, but JsonWriter::gradient spells "Linear" and "Radial"
// itself; a changed name has to change in both places.
inline constexpr EnumNames<GRADIENT_KIND_COUNT> GRADIENT_KIND_NAMES{"Linear", "Radial"};
inline constexpr EnumNames<PICTURE_MASK_COUNT> PICTURE_MASK_NAMES{"Rect", "RoundRect", "Ellipse"};
inline constexpr EnumNames<LOCK_STATE_COUNT> LOCK_STATE_NAMES{"Free", "Locked"};

// std::array's size is its template argument, so a table with fewer names
// than its count would still compile with empty names at the end: no entry
// may be empty.
template <std::size_t N>
constexpr bool all_named(const EnumNames<N>& names) {
    // Runs at compile time inside the static_assert below.
    for (std::string_view n : names)
        if (n.empty()) return false;
    return true;
}
static_assert(all_named(HALIGN_NAMES) && all_named(VALIGN_NAMES) && all_named(WRITING_MODE_NAMES) &&
              all_named(FONT_WEIGHT_NAMES) && all_named(SHAPE_KIND_NAMES) && all_named(LINE_DIR_NAMES) &&
              all_named(LOCK_STATE_NAMES) && all_named(BUBBLE_BODY_NAMES) && all_named(QR_LEVEL_NAMES) && all_named(LINE_DASH_NAMES) &&
              all_named(LINE_END_NAMES) && all_named(GRADIENT_KIND_NAMES) && all_named(PICTURE_MASK_NAMES));
// Holds while the named value is the enum's last and the values run from 0 without gaps: Right is
// 2, and 2 + 1 is 3. After appending a value, name that one here, raise the count and add its name
// to the table.
static_assert(static_cast<std::size_t>(HAlign::Right) + 1 == HALIGN_COUNT);
static_assert(static_cast<std::size_t>(VAlign::Bottom) + 1 == VALIGN_COUNT);
static_assert(static_cast<std::size_t>(WritingMode::Vertical) + 1 == WRITING_MODE_COUNT);
static_assert(static_cast<std::size_t>(FontWeight::Bold) + 1 == FONT_WEIGHT_COUNT);
static_assert(static_cast<std::size_t>(ShapeKind::Bubble) + 1 == SHAPE_KIND_COUNT);
static_assert(static_cast<std::size_t>(BubbleBody::Ellipse) + 1 == BUBBLE_BODY_COUNT);
static_assert(static_cast<std::size_t>(QrLevel::H) + 1 == QR_LEVEL_COUNT);
static_assert(static_cast<std::size_t>(LineDash::Dotted) + 1 == LINE_DASH_COUNT);
static_assert(static_cast<std::size_t>(LineEnd::Circle) + 1 == LINE_END_COUNT);
static_assert(static_cast<std::size_t>(LineDir::Up) + 1 == LINE_DIR_COUNT);
static_assert(static_cast<std::size_t>(LockState::Locked) + 1 == LOCK_STATE_COUNT);

// The name of a value; the value's index into its table.
constexpr std::string_view enum_name(HAlign v) { return HALIGN_NAMES[static_cast<std::size_t>(v)]; }
// The index is not checked, so the value must be one the enum declares; a number cast from
// elsewhere has to be tested first.
constexpr std::string_view enum_name(VAlign v) { return VALIGN_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(WritingMode v) { return WRITING_MODE_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(FontWeight v) { return FONT_WEIGHT_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(ShapeKind v) { return SHAPE_KIND_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(LineDir v) { return LINE_DIR_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(BubbleBody v) { return BUBBLE_BODY_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(LineDash v) { return LINE_DASH_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(LineEnd v) { return LINE_END_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(QrLevel v) { return QR_LEVEL_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(GradientKind v) { return GRADIENT_KIND_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(PictureMask v) { return PICTURE_MASK_NAMES[static_cast<std::size_t>(v)]; }
constexpr std::string_view enum_name(LockState v) { return LOCK_STATE_NAMES[static_cast<std::size_t>(v)]; }

}  // namespace hm
