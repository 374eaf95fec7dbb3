// The colour profiles compiled into the program (made at build time; see
// CMakeLists.txt and packaging/copyright).
#pragma once

#include "base/bytes.h"

namespace hm {

// sRGB (icc-profiles-free): the source profile of every RGB colour we write.
ByteSpan srgb_profile();
// CMYK output profile for coated offset paper (FOGRA39).
ByteSpan cmyk_output_profile();

}  // namespace hm
