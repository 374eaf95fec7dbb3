// An sRGB JPEG photo as a CMYK JPEG for the X-1a export: decoded, converted
// (the picture transform) and encoded again in bands of rows that overlap,
// so the three take about as long as the slowest of them.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "color/color.h"

namespace hm {

// The JPEG of `width` × `height` (as its image dictionary says) as a CMYK
// JPEG: YCCK with the source's chroma subsampling (4:2:0, 4:2:2, 4:4:0,
// else 4:4:4), an Adobe marker, quality 92, inks as stored values (as
// TurboJPEG writes CMYK). Damaged, with libjpeg's words as the cause, for a
// JPEG that does not decode or is not that size; ToolFailed when a step
// cannot run.
Result<std::string> jpeg_to_cmyk_jpeg(ByteSpan jpeg, int width, int height, int subsampling,
                                      const CmykTransforms& t);

}  // namespace hm
