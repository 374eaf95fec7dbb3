// The child the process tests start on Windows, where there is no /bin/sh.
//   process_child streams CODE     "out" on standard output, "err" on standard
//                                  error, reads its input to the end, exits CODE
//   process_child sleep PIDFILE    writes its process id, then sleeps 30 s
//   process_child args OUT A...    writes each argument on a line of OUT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "streams") == 0) {
        // The bytes as written, as a POSIX child's would be: no CR added.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        std::fputs("out\n", stdout);
        std::fflush(stdout);
        std::fputs("err\n", stderr);
        std::fflush(stderr);
        while (std::fgetc(stdin) != EOF) {
        }
        return std::atoi(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 2;
        std::fprintf(f, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
        std::fclose(f);
        Sleep(30000);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 2;
        for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    return 2;
}
