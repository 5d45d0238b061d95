// Loaded into recflat with LD_PRELOAD: every close of a file recflat opened is
// interrupted by a signal, after the descriptor is gone, as on a network file
// system whose server answers late.

#include <cerrno>
#include <dlfcn.h>

extern "C" int close(int fd)
{
    static auto real_close = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    int result = real_close(fd);
    if (fd <= 2 || result != 0)
        return result;
    errno = EINTR;
    return -1;
}
