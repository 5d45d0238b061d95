#include "hand_off.h"

#include <cassert>

namespace recflat {

// The size handed on that ends the thread.
constexpr std::size_t stop_thread = static_cast<std::size_t>(-1);

void make_ring(hand_off_ring& ring, std::size_t slots, ring_job job, void* owner)
{
    assert(slots > 0 && slots <= most_slots);
    ring.job = job;
    ring.owner = owner;
    ring.slots = slots;
    ring.oldest = 0;
    ring.in_flight = 0;
    ring.failed = false;
    ring.error = 0;
    ring.runs = false;
}

static std::ptrdiff_t do_job(hand_off_ring& ring, std::size_t slot)
{
    if (ring.failed.load(std::memory_order_relaxed))
        return -1;
    std::ptrdiff_t result = ring.job(ring.owner, slot, ring.sizes[slot]);
    if (result < 0) {
        ring.error = system_error();
        ring.failed.store(true, std::memory_order_release);
    }
    return result;
}

// The thread: does each job handed on, in the ring's order from the oldest
// slot when it started (the owner moves that on only once a job is done),
// until it is told to stop.
static void do_jobs(void* handed_ring)
{
    auto& ring = *static_cast<hand_off_ring*>(handed_ring);
    for (std::size_t slot = ring.oldest;; slot = (slot + 1) % ring.slots) {
        semaphore_wait(ring.handed);
        if (ring.sizes[slot] == stop_thread)
            return;
        ring.results[slot] = do_job(ring, slot);
        semaphore_post(ring.done);
    }
}

bool start_ring_thread(hand_off_ring& ring)
{
    assert(!ring.runs && ring.in_flight == 0);
    if (!make_semaphore(ring.handed))
        return false;
    if (make_semaphore(ring.done)) {
        ring.runs = start_thread(ring.worker, do_jobs, &ring);
        if (ring.runs)
            return true;
        drop_semaphore(ring.done);
    }
    drop_semaphore(ring.handed);
    return false;
}

void hand_on(hand_off_ring& ring, std::size_t slot, std::size_t size)
{
    assert(slot < ring.slots && size != stop_thread);
    // Done at once, the jobs may go to any buffer.
    if (!ring.runs && ring.in_flight == 0)
        ring.oldest = slot;
    assert(slot == (ring.oldest + ring.in_flight) % ring.slots);
    assert(ring.in_flight < ring.slots);
    ring.sizes[slot] = size;
    ++ring.in_flight;
    if (ring.runs)
        semaphore_post(ring.handed);
    else
        ring.results[slot] = do_job(ring, slot);
}

std::ptrdiff_t wait_oldest(hand_off_ring& ring)
{
    assert(ring.in_flight > 0);
    if (ring.runs)
        semaphore_wait(ring.done);
    std::ptrdiff_t result = ring.results[ring.oldest];
    ring.oldest = (ring.oldest + 1) % ring.slots;
    --ring.in_flight;
    return result;
}

void wait_all(hand_off_ring& ring)
{
    while (ring.in_flight > 0)
        wait_oldest(ring);
}

bool ring_failed(const hand_off_ring& ring)
{
    return ring.failed.load(std::memory_order_acquire);
}

void stop_ring(hand_off_ring& ring)
{
    wait_all(ring);
    if (!ring.runs)
        return;
    // The thread waits at the slot after the last job it did.
    ring.sizes[ring.oldest] = stop_thread;
    semaphore_post(ring.handed);
    join_thread(ring.worker);
    drop_semaphore(ring.handed);
    drop_semaphore(ring.done);
    ring.runs = false;
}

}  // namespace recflat
