#include "threads.h"

#include <cerrno>
#include <csignal>
#include <sched.h>

namespace recflat {

unsigned processors_asked()
{
#ifdef CPU_COUNT
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return processors_untold;
}

bool start_thread(thread& started, void (*work)(void*), void* data)
{
    started.work = work;
    started.data = data;
    auto run = [](void* begun) -> void* {
        // A write to a pipe whose reader has gone, or past the file size
        // limit, fails with its error on these threads, whatever the process
        // does with the signals.
        sigset_t quiet;
        sigemptyset(&quiet);
        sigaddset(&quiet, SIGPIPE);
        sigaddset(&quiet, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &quiet, nullptr);
        auto& it = *static_cast<thread*>(begun);
        it.work(it.data);
        return nullptr;
    };
    return pthread_create(&started.id, nullptr, run, &started) == 0;
}

void join_thread(thread& started)
{
    pthread_join(started.id, nullptr);
}

bool make_semaphore(semaphore& made)
{
    return sem_init(&made.count, 0, 0) == 0;
}

void drop_semaphore(semaphore& made)
{
    sem_destroy(&made.count);
}

void semaphore_post(semaphore& count)
{
    sem_post(&count.count);
}

void semaphore_wait(semaphore& count)
{
    while (sem_wait(&count.count) != 0 && errno == EINTR) {
    }
}

}  // namespace recflat
