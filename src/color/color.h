// sRGB to a print shop's CMYK through Little CMS: the one place colours are
// converted for the CMYK export, its preflight and the CMYK preview.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// ---- Soft proof: sRGB as it will print, back on the screen ----------------

// sRGB → the output profile's CMYK → sRGB. To CMYK as the export converts
// (Vector: relative colorimetric, Picture: perceptual, both with black
// point compensation), back by relative colorimetric with black point
// compensation, so paper white stays white and the ink's black the screen's
// black, and only what the inks cannot reach changes.
enum class ProofIntent { Vector, Picture };
struct ProofTransform;
struct ProofTransformFree {
    void operator()(ProofTransform* t) const;
};
using ProofConverter = std::unique_ptr<ProofTransform, ProofTransformFree>;

// Fails like make_cmyk_converter.
Result<ProofConverter> make_proof_converter(ByteSpan cmyk_profile, ProofIntent intent);

// Packed 8-bit pixels converted in place; alpha is kept. Large pictures are
// converted in a few threads. Safe to call from several threads at once.
enum class ProofLayout { Rgb, Bgr, Rgba, Bgra };
void proof_pixels(const ProofTransform& t, std::uint8_t* pixels, std::size_t n, ProofLayout layout);

// The vector proof sampled once on a grid, for colours looked up many times
// (the canvas): kProofGrid³ points, trilinear between them.
inline constexpr int kProofGrid = 33;
struct ProofTable {
    std::vector<std::uint8_t> rgb;  // kProofGrid³ × 3, red slowest
};
ProofTable make_proof_table(const ProofTransform& t);
std::array<std::uint8_t, 3> proof_colour(const ProofTable& table, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// What the canvas needs for its CMYK preview, made once per profile.
struct SoftProof {
    ProofTable colours;                               // item colours
    std::shared_ptr<const ProofTransform> pictures;   // pictures' pixels
};
Result<std::shared_ptr<const SoftProof>> make_soft_proof(ByteSpan cmyk_profile);

}  // namespace hm
