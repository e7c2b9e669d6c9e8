/* Preloaded into ravlin by bench/startup.sh: at the first presented frame
   prints the seconds since the run began (RAVLIN_BENCH_START, wall-clock
   nanoseconds taken just before the start) and ends the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void SDL_GL_SwapWindow(void* window)
{
    (void)window;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* start = getenv("RAVLIN_BENCH_START");
    const double began = start ? strtod(start, NULL) / 1e9 : 0.0;
    fprintf(stderr, "first frame after %.4f s\n", (double)now.tv_sec + now.tv_nsec / 1e9 - began);
    _exit(0);
}
