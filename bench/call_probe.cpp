// SPDX-License-Identifier: MIT
#include "call_probe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>

namespace hgw::bench {
namespace {

constexpr size_t kStackSize = 1 << 20;
constexpr unsigned char kPaint = 0xA5;
// Left unpainted right below the probe's frame, for memset's own return
// address; counted as used, so the figure errs on the high side.
constexpr size_t kMargin = 128;

struct Job {
    const std::function<void *()> *call;
    void *returned;
    const HeapShapes *shapes;
    unsigned char *stack_low;
    CallMemory result;
};

// Kept out of line so that its frame is the one the call runs below.
__attribute__((noinline)) void run_painted(Job &job)
{
    // The thread's first allocation sets up its arena: not the call's.
    free(malloc(1));

    unsigned char *sp = static_cast<unsigned char *>(__builtin_frame_address(0));
    unsigned char *top = sp - 2 * kMargin;
    memset(job.stack_low, kPaint, static_cast<size_t>(top - job.stack_low));
    asm volatile("" ::: "memory");

    HeapProbe heap;
    heap.start();
    job.returned = (*job.call)();
    asm volatile("" ::: "memory");
    const unsigned char *low = job.stack_low;
    while (low < top && *low == kPaint)
        low++;
    job.result.heap = heap.stop(*job.shapes);
    job.result.stack = static_cast<size_t>(sp - low);
}

void *thread_main(void *arg)
{
    run_painted(*static_cast<Job *>(arg));
    return nullptr;
}

} // namespace

CallMemory probe_call(const std::function<void *()> &call, const HeapShapes &shapes)
{
    void *mem = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        abort();
    Job job{&call, nullptr, &shapes, static_cast<unsigned char *>(mem), {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, mem, kStackSize);
    pthread_t thread;
    if (pthread_create(&thread, &attr, thread_main, &job) != 0)
        abort();
    pthread_join(thread, nullptr);
    free(job.returned);
    pthread_attr_destroy(&attr);
    munmap(mem, kStackSize);
    return job.result;
}

} // namespace hgw::bench
