// A thread of its own, and the counts that hand work to it and back: what the
// hand-off ring of the record file's reader and the text file's writer runs on.
#ifndef RECFLAT_THREADS_H
#define RECFLAT_THREADS_H

#include <atomic>

#ifdef _WIN32
struct semaphore {
    void* handle;
};
struct thread {
    void* handle;
    void (*work)(void*);
    void* data;
};
#else
#include <pthread.h>
#include <semaphore.h>
struct semaphore {
    sem_t count;
};
struct thread {
    pthread_t id;
    void (*work)(void*);
    void* data;
};
#endif

namespace recflat {

// How many processors the process may run on (its affinity), as the system
// tells each time it is asked.
unsigned processors_asked();
// Where the system doesn't tell: as if there were room for both threads.
constexpr unsigned processors_untold = 2;
// The same, asked once: with one, a second thread only takes turns with the
// first. The streams ask at their open and at every batch, and the affinity
// that recflat starts with is the one it keeps.
inline unsigned processors_available()
{
    static std::atomic<unsigned> known{0};
    unsigned count = known.load(std::memory_order_relaxed);
    if (count == 0)
        known.store(count = processors_asked(), std::memory_order_relaxed);
    return count;
}

// Runs work(data) on a thread of its own; false when none can be started.
bool start_thread(thread& started, void (*work)(void*), void* data);
void join_thread(thread& started);

// A count that starts at zero.
bool make_semaphore(semaphore& made);
void drop_semaphore(semaphore& made);
void semaphore_post(semaphore& count);  // one more
void semaphore_wait(semaphore& count);  // one less, once there is one

}  // namespace recflat

#endif
