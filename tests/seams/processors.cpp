// Linked into the test build that runs recflat as a machine with more
// processors than this one would: the process's affinity, as the system gives
// it, holds the RECFLAT_TEST_PROCESSORS first processors. The program's own
// code is unchanged; only the system's answer is.
#include <cstdlib>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace recflat {

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* allowed) noexcept
{
    const char* told = std::getenv("RECFLAT_TEST_PROCESSORS");
    if (told == nullptr)
        return syscall(SYS_sched_getaffinity, pid, size, allowed) < 0 ? -1 : 0;
    CPU_ZERO_S(size, allowed);
    for (unsigned long cpu = 0, count = std::strtoul(told, nullptr, 10); cpu < count; ++cpu)
        CPU_SET_S(cpu, size, allowed);
    return 0;
}

}  // namespace recflat
