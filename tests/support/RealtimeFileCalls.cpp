// The real-time counter's file-system interposers: each call on a marked thread counts as a file call
// (RealtimeCounts::fileCalls), then goes to the C library's own. This file includes no header that declares
// them, so that the definitions need not repeat the library's noexcept clauses; the arguments are
// passed through untouched (the structures only by pointer).
#include <cstdarg>

namespace zek::test::detail
{
// Both helpers are declared by hand, so they must be kept in step with their definitions. The
// linker matches name and parameter types, but a changed return type would link without complaint.
void countFileCall() noexcept;
void* resolveNext(const char* name) noexcept;
} // namespace zek::test::detail

// Incomplete types are enough for pointers. Once the function stat is defined below, the bare name
// means that function, so the parameters must keep the word struct.
extern "C"
{
    struct stat;
    struct statx;
    struct _IO_FILE;
    struct __dirstream;
}

namespace
{

// The cast checks nothing: Fn must spell the exact signature of the library function called name,
// or the call through it is undefined.
template<class Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(zek::test::detail::resolveNext(name));
}

using zek::test::detail::countFileCall;

// O_CREAT and O_TMPFILE (without its directory bit) of Linux: the calls that pass a mode.
constexpr int kCreate = 0100;
constexpr int kTmpFile = 020000000;

// Reads the mode only when the flags say that the caller passed one, since reading an absent
// variadic argument is undefined. Flags 0101 contain kCreate and read it; flags 0 give 0.
// Afterwards the caller may only end its va_list, not read from it again.
int modeOf(int flags, va_list args)
{
    return (flags & kCreate) || (flags & kTmpFile) == kTmpFile ? va_arg(args, int) : 0;
}

} // namespace

// C linkage keeps the plain symbol name that callers bind to, and default visibility exports it
// even from a build that hides its symbols.
#define ZEK_INTERPOSE extern "C" __attribute__((visibility("default")))

// The C library's own forms: (path), (dirfd, path) and the *64 aliases of the same calls.
#define ZEK_FORWARD(ret, name, params, args)                                                                 \
    ZEK_INTERPOSE ret name params                                                                            \
    {                                                                                                        \
        using Fn = ret(*) params;                                                                            \
        static const Fn real = next<Fn>(#name);                                                              \
        countFileCall();                                                                                     \
        return real args;                                                                                    \
    }

// The pointer is resolved on the first call and kept. Counting comes before the real call, so
// failed opens count too and nothing runs after the library has set errno.
ZEK_INTERPOSE int open(const char* path, int flags, ...)
{
    using Fn = int (*)(const char*, int, ...);
    static const Fn real = next<Fn>("open");
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    countFileCall();
    // The mode is handed on in every case, as 0 when there was none; the library ignores it unless
    // the flags ask for it.
    return real(path, flags, mode);
}

// Code built for 64-bit file offsets calls this symbol directly and would go uncounted if only
// open were defined.
ZEK_INTERPOSE int open64(const char* path, int flags, ...)
{
    using Fn = int (*)(const char*, int, ...);
    static const Fn real = next<Fn>("open64");
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    countFileCall();
    return real(path, flags, mode);
}

ZEK_INTERPOSE int openat(int dir, const char* path, int flags, ...)
{
    using Fn = int (*)(int, const char*, int, ...);
    static const Fn real = next<Fn>("openat");
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    countFileCall();
    return real(dir, path, flags, mode);
}

ZEK_INTERPOSE int openat64(int dir, const char* path, int flags, ...)
{
    using Fn = int (*)(int, const char*, int, ...);
    static const Fn real = next<Fn>("openat64");
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    countFileCall();
    return real(dir, path, flags, mode);
}

// The params list makes both the definition and the type Fn. The args must repeat its names in the
// same order: swapping two arguments of one type would still compile.
ZEK_FORWARD(_IO_FILE*, fopen, (const char* path, const char* mode), (path, mode))
ZEK_FORWARD(_IO_FILE*, fopen64, (const char* path, const char* mode), (path, mode))
ZEK_FORWARD(int, stat, (const char* path, struct stat* out), (path, out))
ZEK_FORWARD(int, stat64, (const char* path, struct stat* out), (path, out))
ZEK_FORWARD(int, lstat, (const char* path, struct stat* out), (path, out))
ZEK_FORWARD(int, lstat64, (const char* path, struct stat* out), (path, out))
ZEK_FORWARD(int, fstat, (int fd, struct stat* out), (fd, out))
ZEK_FORWARD(int, fstat64, (int fd, struct stat* out), (fd, out))
ZEK_FORWARD(int, fstatat, (int dir, const char* path, struct stat* out, int flags), (dir, path, out, flags))
ZEK_FORWARD(int, fstatat64, (int dir, const char* path, struct stat* out, int flags), (dir, path, out, flags))
ZEK_FORWARD(int, statx, (int dir, const char* path, int flags, unsigned mask, struct statx* out),
            (dir, path, flags, mask, out))
ZEK_FORWARD(int, access, (const char* path, int mode), (path, mode))
ZEK_FORWARD(int, faccessat, (int dir, const char* path, int mode, int flags), (dir, path, mode, flags))
ZEK_FORWARD(int, mkdir, (const char* path, unsigned mode), (path, mode))
ZEK_FORWARD(int, mkdirat, (int dir, const char* path, unsigned mode), (dir, path, mode))
ZEK_FORWARD(int, rename, (const char* from, const char* to), (from, to))
ZEK_FORWARD(int, renameat, (int fromDir, const char* from, int toDir, const char* to),
            (fromDir, from, toDir, to))
ZEK_FORWARD(int, renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
            (fromDir, from, toDir, to, flags))
ZEK_FORWARD(int, unlink, (const char* path), (path))
ZEK_FORWARD(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
ZEK_FORWARD(int, flock, (int fd, int operation), (fd, operation))
ZEK_FORWARD(__dirstream*, opendir, (const char* path), (path))
ZEK_FORWARD(__dirstream*, fdopendir, (int fd), (fd))
