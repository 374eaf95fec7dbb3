// Text for the Windows wide-character calls.
#pragma once

#ifdef _WIN32
#include <string>

namespace hm {

// UTF-8 to UTF-16 as the W functions take it; bytes that are no UTF-8 become
// U+FFFD.
std::wstring widen(const std::string& utf8);

}  // namespace hm
#endif
