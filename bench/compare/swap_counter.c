/* Counts the frames a program presents, for bench/compare/drag.sh: loaded
 * with LD_PRELOAD, it stands in front of SDL_GL_SwapWindow and writes the
 * time of every swap (seconds on the monotonic clock) as a line of the file
 * named by HM_SWAP_LOG, at once, since the program may end without exit
 * handlers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    static FILE* log;
    if (!real) {
        real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        const char* path = getenv("HM_SWAP_LOG");
        log = path ? fopen(path, "w") : NULL;
    }
    real(window);
    if (!log) return;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    fprintf(log, "%.6f\n", t.tv_sec + t.tv_nsec / 1e9);
    fflush(log);
}
