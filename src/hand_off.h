// A ring of buffers whose jobs (a read into one, a write of one) are handed to
// a thread of their own and done there in the order handed, while the stream
// that owns the ring goes on with the others: what the record file's reader
// and the text file's writer both run on. Until the thread starts, or where
// none can be had, each job is done as it is handed on, and the stream goes
// through the same steps.
#ifndef RECFLAT_HAND_OFF_H
#define RECFLAT_HAND_OFF_H

#include <atomic>
#include <cstddef>

#include "files.h"
#include "threads.h"

namespace recflat {

constexpr std::size_t most_slots = 4;

// The job for a buffer of the ring: its result for the slot and size handed
// on. A negative result is a failure, which the ring carries back: no later
// job runs, and each gets -1.
using ring_job = std::ptrdiff_t (*)(void* owner, std::size_t slot, std::size_t size);

struct hand_off_ring {
    ring_job job;
    void* owner;
    std::size_t slots;
    // The jobs handed on and not yet waited for: in_flight of them, from the
    // slot oldest on in the ring's order. While the thread runs, they are
    // handed to it in that order, at most slots of them; done as they are
    // handed on, they are waited for at once.
    std::size_t oldest;
    std::size_t in_flight;
    std::size_t sizes[most_slots];
    std::ptrdiff_t results[most_slots];
    std::atomic<bool> failed;
    int error;  // the system's error for the failed job, once failed is seen
    bool runs;  // the thread does the jobs: it waits at handed, and counts each done in done
    thread worker;
    semaphore handed;
    semaphore done;
};

void make_ring(hand_off_ring& ring, std::size_t slots, ring_job job, void* owner);

// Starts the ring's thread: the jobs handed on after this go to it. Only with
// no job in flight. False when no thread can be had; the jobs are then done as
// they are handed on.
bool start_ring_thread(hand_off_ring& ring);

// Hands on the job for the buffer in slot, with its size: the next slot in the
// ring's order once the thread runs.
void hand_on(hand_off_ring& ring, std::size_t slot, std::size_t size);

// Waits until the oldest job in flight is done, and returns its result.
std::ptrdiff_t wait_oldest(hand_off_ring& ring);

// Waits until every job handed on is done.
void wait_all(hand_off_ring& ring);

// Whether a job has failed, as far as the ring has heard: one on the thread
// shows once done, or at the latest when it is waited for.
bool ring_failed(const hand_off_ring& ring);

// Waits for every job, and ends the thread.
void stop_ring(hand_off_ring& ring);

}  // namespace recflat

#endif
