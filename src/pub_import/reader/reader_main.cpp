// hanamori-pub-reader: reads one Publisher file in a process of its own and
// hands the result back through a folder the caller made.
//
//   hanamori-pub-reader --direct|--editable IN.pub FOLDER
//
// Writes FOLDER/document.hmly and FOLDER/result (see reader_client.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "model/package.h"
#include "platform/files.h"
#include "pub_import/reader/reader.h"
#include "pub_import/reader_client.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<fs::path> out;
#ifdef _WIN32
    // The caller passes UTF-16; the narrow argv would lose what the code page lacks.
    int n = 0;
    if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 1; i < n; ++i) out.emplace_back(w[i]);
        LocalFree(w);
    }
#else
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> args = arguments(argc, argv);
    if (args.size() != 3 || (args[0] != "--direct" && args[0] != "--editable")) {
        std::fputs("usage: hanamori-pub-reader --direct|--editable IN.pub FOLDER\n", stderr);
        return 2;
    }
    const fs::path& folder = args[2];
    hm::Result<hm::ImportResult> read =
        args[0] == "--direct" ? hm::read_publisher_direct(args[1]) : hm::read_publisher_editable(args[1]);
    if (read) {
        hm::Status saved = hm::save_package(read->doc, folder / hm::pub_reader::DOCUMENT_FILE);
        if (!saved) read = hm::reword(saved.error(), hm::pub_reader::INTERNAL_TEXT);
    }
    hm::Status written =
        hm::write_file_atomic(folder / hm::pub_reader::RESULT_FILE, hm::pub_reader::result_bytes(read));
    return written ? 0 : 1;
}
