// A page whose drawing sets a soft mask (Type 3 glyphs do, in some files)
// may leave it to what follows in some viewers: our objects would come out
// darkened. Such a page's additions start by putting the transparency state
// back.
#pragma once

#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace hm {

// Whether the resources, or those of the forms, patterns and Type 3 fonts
// they name (however deep, each object once), hold a graphics state that
// sets a soft mask.
bool may_set_soft_mask(QPDFObjectHandle resources);

// When the page's resources may set a soft mask: adds to `resources` a
// graphics state with no soft mask, full opacity and the normal blend mode,
// under a name of its own, and returns the operator that applies it
// ("/HmReset gs "); otherwise returns "".
std::string reset_soft_mask(QPDFObjectHandle page_resources, QPDFObjectHandle resources);

}  // namespace hm
