/*
 * Checks the kept-stack pool: stacks from take_thread_stack are distinct and page-aligned, and a
 * thread given one can use a large local array inside it. Returned stacks are handed out again
 * before new ones are mapped. Returning more stacks than the pool keeps still leaves a usable one.
 */
#include "Utils/ThreadStacks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace Zezira3::Kernels {
namespace {

// A thread on `stack` that writes and reads back a large local array.
bool runs_on(void* stack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const std::size_t guard = thread_stack_guard();
    // The thread gets the stack above its guard page, as start_thread_on_kept_stack sets it.
    pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard, kThreadStackBytes - guard);
    struct Result {
        const char* stack;
        const char* local = nullptr;
        bool sums = false;
    } result{static_cast<const char*>(stack)};
    pthread_t thread;
    const bool started = pthread_create(
                             &thread, &attributes,
                             [](void* r) -> void* {
                                 auto* out = static_cast<Result*>(r);
                                 // 256 KiB of locals, a quarter of the stack, filled and read
                                 // throughout so that every page of it is touched.
                                 unsigned char block[256 * 1024];
                                 std::memset(block, 7, sizeof block);
                                 out->local = reinterpret_cast<const char*>(block);
                                 out->sums = std::all_of(block, block + sizeof block, [](unsigned char b) { return b == 7; });
                                 return nullptr;
                             },
                             &result) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    pthread_join(thread, nullptr);
    // The array's address must lie inside the mapping that was handed in, which shows the thread
    // ran on that stack and not on one the C library mapped.
    return result.sums && result.local > result.stack && result.local < result.stack + kThreadStackBytes;
}

TEST(ThreadStacks, ThreadsRunOnThemAndJoinedOnesAreHandedOutAgain) {
    std::vector<void*> stacks;
    for (int k = 0; k < 3; ++k) stacks.push_back(take_thread_stack());
    for (void* stack : stacks) {
        ASSERT_NE(stack, nullptr);
        // The guard is one page and mmap returns page-aligned addresses, so each stack starts on a
        // page boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stack) % thread_stack_guard(), 0u);
        EXPECT_TRUE(runs_on(stack));
    }
    EXPECT_EQ(std::set<void*>(stacks.begin(), stacks.end()).size(), stacks.size());
    for (void* stack : stacks) return_thread_stack(stack);
    // The kept ones come back before any new one is mapped.
    std::set<void*> again;
    for (int k = 0; k < 3; ++k) again.insert(take_thread_stack());
    EXPECT_EQ(again, std::set<void*>(stacks.begin(), stacks.end()));
    // More than are kept: the rest are unmapped, and the kept ones still serve.
    std::vector<void*> many(again.begin(), again.end());
    while (many.size() < kKeptThreadStacks + 5) many.push_back(take_thread_stack());
    for (void* stack : many) return_thread_stack(stack);
    void* stack = take_thread_stack();
    EXPECT_TRUE(runs_on(stack));
    return_thread_stack(stack);
}

}  // namespace
}  // namespace Zezira3::Kernels
