// What several fuzz targets share: a font registry over fixed Debian fonts,
// built once, and the fuzzer's bytes as a file path for entry points that
// only take paths.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fonts/fonts.h"

namespace hm::fuzz {

// The registry of the layout tests: a Japanese family with bold, IPAex as a
// second, DejaVu for Latin. Fixed folders keep runs repeatable whatever else
// the machine has installed.
inline const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-gothic",
                                         "/usr/share/fonts/truetype/dejavu"});
    if (reg->families().empty()) {
        // Without these fonts the targets would test nothing with text.
        std::fputs("fuzz: the Debian fonts of scripts/setup.sh are missing\n", stderr);
        std::abort();
    }
    return *reg;
}

// The bytes as a file only this process sees, held in memory (no disk), at a
// /proc path that opens like any file. One file reused for every input.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz-input", 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }

    // The path of a file now holding exactly these bytes.
    const std::filesystem::path& hold(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace hm::fuzz
