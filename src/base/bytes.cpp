/*
 * Moves a byte vector into shared read-only storage without copying its contents.
 */
#include "base/bytes.h"

namespace hm {

SharedBytes share_bytes(ByteVec bytes) { return std::make_shared<const ByteVec>(std::move(bytes)); }

}  // namespace hm
