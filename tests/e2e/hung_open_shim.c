/* Preloaded by the end-to-end tests: a file whose path holds "hung-mount/" behaves as on a hard
   network mount whose server is gone. Opening it never returns; every other path opens as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

static void hang_if_hung(const char* path) {
    if (path && strstr(path, "hung-mount/"))
        for (;;) pause();
}

static mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

#define OPEN_WRAPPER(name)                                  \
    int name(const char* path, int flags, ...) {            \
        va_list args;                                       \
        va_start(args, flags);                              \
        const mode_t mode = mode_of(flags, args);           \
        va_end(args);                                       \
        hang_if_hung(path);                                 \
        static open_fn real;                                \
        if (!real) real = (open_fn)dlsym(RTLD_NEXT, #name); \
        return real(path, flags, mode);                     \
    }

#define OPENAT_WRAPPER(name)                                  \
    int name(int dir, const char* path, int flags, ...) {     \
        va_list args;                                         \
        va_start(args, flags);                                \
        const mode_t mode = mode_of(flags, args);             \
        va_end(args);                                         \
        hang_if_hung(path);                                   \
        static openat_fn real;                                \
        if (!real) real = (openat_fn)dlsym(RTLD_NEXT, #name); \
        return real(dir, path, flags, mode);                  \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
