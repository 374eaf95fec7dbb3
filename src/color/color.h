// sRGB to a print shop's CMYK through Little CMS: the one place colours are
// converted for the CMYK export, its preflight and (later) the preview.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// Inks 0 … 1 in the order C, M, Y, K.
using Cmyk = std::array<float, 4>;

// A CMYK output profile: the bytes go into the file's output intent.
struct CmykProfile {
    ByteVec bytes;
    std::string description;  // the profile's own name, "" when it has none
};

// Unsupported with "このプロファイルはCMYKの出力用ではありません" unless the
// bytes are an ICC profile of the output class over CMYK that converts to
// CMYK (a B2A table or a matrix); Damaged for bytes that are no profile.
Result<CmykProfile> read_cmyk_profile(ByteSpan bytes);

// The transforms of one export, each built once: relative colorimetric with
// black point compensation for vector colours, perceptual (also with black
// point compensation) for pictures.
struct CmykTransforms;
struct CmykTransformsFree {
    void operator()(CmykTransforms* t) const;
};
using CmykConverter = std::unique_ptr<CmykTransforms, CmykTransformsFree>;

// Fails like read_cmyk_profile, ToolFailed when a transform cannot be made.
Result<CmykConverter> make_cmyk_converter(ByteSpan cmyk_profile);

// One vector colour, sRGB components 0 … 1.
Cmyk vector_cmyk(const CmykTransforms& t, float r, float g, float b);
// A neutral as black ink alone: (0, 0, 0, 1 − v), v from 0 … 1.
inline Cmyk k_only(float v) { return {0, 0, 0, 1.0f - v}; }

// `n` pixels of packed 8-bit RGB into packed 8-bit CMYK (ink amounts, 255 =
// full ink), perceptual. The first call builds the picture transform;
// ToolFailed when it cannot be made.
Status picture_cmyk(const CmykTransforms& t, const std::uint8_t* rgb, std::uint8_t* cmyk, std::size_t n);

// Total ink in per cent, rounded.
int total_ink_percent(const Cmyk& c);

}  // namespace hm
