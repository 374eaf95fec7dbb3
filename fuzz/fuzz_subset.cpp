// The TrueType and CFF subsetters on any font bytes and glyph lists: the
// first bytes choose the face and the glyphs, the rest is the font file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "pdf_export/cff_subset.h"
#include "pdf_export/ttf_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint32_t index = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    const auto hinting = in.ConsumeBool() ? hm::Hinting::Keep : hm::Hinting::Drop;
    std::vector<std::uint16_t> glyphs{0};
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 16);
    for (std::size_t i = 0; i < count; ++i) glyphs.push_back(in.ConsumeIntegral<std::uint16_t>());
    const std::vector<std::uint8_t> font = in.ConsumeRemainingBytes<std::uint8_t>();
    auto subset = hm::subset_truetype(font, index, glyphs, hinting);
    (void)subset;
    if (auto cff = hm::subset_cff(font, index, glyphs)) (void)hm::parse_cff(*cff);
    return 0;
}
