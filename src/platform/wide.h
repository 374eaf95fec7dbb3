// Text for the Windows wide-character calls.
#pragma once

#ifdef _WIN32
#include <string>
#include <vector>

namespace hm {

// UTF-8 to UTF-16 as the W functions take it; bytes that are no UTF-8 become
// U+FFFD.
std::wstring widen(const std::string& utf8);

// UTF-16 from the W functions to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(const std::wstring& wide);

// The process's arguments as UTF-8, program name first: main's argv holds
// them in the ANSI code page, which loses what it cannot spell.
std::vector<std::string> utf8_arguments();

}  // namespace hm
#endif
