// Loading a shared library at run time and looking up its functions.
#pragma once

#include <filesystem>
#include <string>

namespace hm {

// An opaque handle of a loaded library; null when loading failed.
using LibHandle = void*;

// Loads the library at this path (an absolute or relative file path). On
// Windows system error dialogs are suppressed while loading.
LibHandle load_library_file(const std::filesystem::path& path);

// Loads a library by bare name through the system's own search.
LibHandle load_library_by_name(const std::string& name);

// The function of this name, or null.
void* library_symbol(LibHandle lib, const char* name);

// The platform's file name of a library called `stem` (pdfium.dll / libpdfium.so).
std::string library_file_name(const std::string& stem);

}  // namespace hm
