/*
 * Runs work on Win32 threads and blocks them on kernel semaphores; the caller's struct holds each
 * handle until join_thread or drop_semaphore closes it.
 */
#include "threads.h"

#include <climits>
#include <windows.h>

namespace recflat {

unsigned processors_asked()
{
    DWORD_PTR process, system;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return processors_untold;
    // One bit for each allowed processor: a mask of 0b1011 gives 3.
    return static_cast<unsigned>(__builtin_popcountll(process));
}

bool start_thread(thread& started, void (*work)(void*), void* data)
{
    // Set before CreateThread, since the new thread may read both at once through started, which
    // must therefore outlive that read.
    started.work = work;
    started.data = data;
    auto run = [](void* begun) -> DWORD {
        auto& it = *static_cast<thread*>(begun);
        it.work(it.data);
        return 0;
    };
    started.handle = CreateThread(nullptr, 0, run, &started, 0, nullptr);
    return started.handle != nullptr;
}

void join_thread(thread& started)
{
    WaitForSingleObject(started.handle, INFINITE);
    // Only after the wait, which needs the handle open; so a thread is joined once.
    CloseHandle(started.handle);
}

bool make_semaphore(semaphore& made)
{
    made.handle = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    return made.handle != nullptr;
}

void drop_semaphore(semaphore& made)
{
    CloseHandle(made.handle);
}

void semaphore_post(semaphore& count)
{
    ReleaseSemaphore(count.handle, 1, nullptr);
}

void semaphore_wait(semaphore& count)
{
    WaitForSingleObject(count.handle, INFINITE);
}

}  // namespace recflat
