// Linked into every program of a ThreadSanitizer build (KORVANTA_TSAN), nowhere else.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child borrows the parent's
// memory until it calls exec. The detector's clone wrapper (clang 14) treats every clone as a fork
// and rebuilds its per-thread state in the child, which here is the parent's own state; back in the
// parent the detector stops on an internal check ("!thr->slot") and the program hangs. A child that
// shares memory only runs until exec, as posix_spawn's does (which the detector never sees), so it
// goes to the C library directly; any other clone keeps the detector's wrapper.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parentTid, void* tls,
                                   pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, int*);
    auto* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    if ((flags & CLONE_VM) == 0) {
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto system = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return system(fn, stack, flags, arg, parentTid, tls, childTid);
}
