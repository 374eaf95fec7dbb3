// An sRGB JPEG photo as a CMYK JPEG for the X-1a export: decoded on one
// thread while strips of it are converted (the picture transform) and coded
// on others, each strip a restart interval of the file, so the whole takes
// about as long as the decoding.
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
