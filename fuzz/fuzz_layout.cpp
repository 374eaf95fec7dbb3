// Text layout with any text, size, line gap, padding, alignment and frame,
// over real Japanese and Latin fonts. The first bytes set the box, the rest
// is its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "layout/layout.h"

namespace {

// Mostly lengths a page could hold; now and then any float (NaN, infinities,
// subnormals, huge values).
float any_length(FuzzedDataProvider& in, float lo, float hi) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    return in.ConsumeFloatingPointInRange<float>(lo, hi);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)hm::fuzz::debian_fonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hm::FontRegistry& fonts = hm::fuzz::debian_fonts();
    FuzzedDataProvider in(data, size);
    hm::TextBox box;
    const auto& families = fonts.families();
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, families.size());
    box.font = pick < families.size() ? families[pick].family : "No Such Family";
    box.size = any_length(in, 0.0f, 200.0f);
    box.line_gap = any_length(in, 0.0f, 4.0f);
    box.padding = any_length(in, -10.0f, 50.0f);
    box.weight = in.ConsumeBool() ? hm::FontWeight::Bold : hm::FontWeight::Regular;
    box.halign = static_cast<hm::HAlign>(in.ConsumeIntegralInRange<int>(0, 2));
    box.valign = static_cast<hm::VAlign>(in.ConsumeIntegralInRange<int>(0, 2));
    hm::R frame;
    frame.w = any_length(in, 0.0f, 2000.0f);
    frame.h = any_length(in, 0.0f, 2000.0f);
    box.text = in.ConsumeRemainingBytesAsString();

    const hm::TextLayout lay = hm::layout_text_box(box, frame, fonts);
    // What the canvas and the writer rely on.
    for (const auto& line : lay.lines)
        for (const auto& run : line.runs)
            if (run.glyphs.empty() || !run.face) std::abort();
    return 0;
}
