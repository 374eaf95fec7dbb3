// Whether the write-over export will take a PDF, asked when it is opened, so
// the user learns it before drawing on it rather than at the export.
#pragma once

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// Fails with the export's own message when the PDF needs a password or
// forbids changes ("暗号化（パスワード保護）されたPDFには書き足せません"), or
// when its page tree cannot be read ("PDFのページツリーが見つかりません", a
// tree that loops among them). Reads the objects, writes nothing.
Status check_writable_over(ByteSpan pdf);

}  // namespace hm
