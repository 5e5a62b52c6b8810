#include "Transpiler/Threads/WorkerThreads.h"

#include "Transpiler/Threads/ParallelFor.h"
#include "Utils/MappingRoom.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadStacks.h"

#include <exception>
#include <new>
#include <system_error>
#include <memory>
#include <thread>
#include <vector>

namespace Zezira3::TranspilerThreads {
namespace {

// One offer of a worker number: taken by its thread (Offered -> Running) or withdrawn by
// the caller (Offered -> Withdrawn), whichever comes first.
enum class Offer : int { Offered, Running, Withdrawn };

bool withdraw(std::atomic<Offer>& offer) {
    Offer expected = Offer::Offered;
    return offer.compare_exchange_strong(expected, Offer::Withdrawn);
}

}  // namespace

WorkerThreads& WorkerThreads::instance() {
    static WorkerThreads threads;
    return threads;
}

void WorkerThreads::run(std::size_t workers, Body body, void* context) {
    // Under a cap, only the threads whose stacks and malloc arenas the room allows.
    const bool capped = mappings_capped();
    const std::size_t wanted = workers > 1 ? workers - 1 : 0;
    const std::size_t helpers = capped ? threads_room_allows(wanted, default_thread_stack_bytes()) : wanted;
    const auto offers = std::make_unique<std::atomic<Offer>[]>(helpers);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    const auto join_all = [&threads] {
        for (std::thread& thread : threads) thread.join();
    };
    for (std::size_t i = 0; i < helpers; ++i) {
        offers[i].store(Offer::Offered);
        try {
            threads.emplace_back([this, body, context, capped, offer = &offers[i], worker = i + 1] {
                ++m_running;
                // A thread without its context runs nothing, as if withdrawn.
                StartedThreadContext own;
                Offer expected = Offer::Offered;
                if (own.installed() && offer->compare_exchange_strong(expected, Offer::Running)) {
                    if (capped) prepare_runtime_thread_data();
                    enter_worker_thread();
                    body(context, worker);
                }
                --m_running;
            });
        } catch (const std::system_error&) {
            break;  // no thread (a capped address space or thread count): the others do its share
        } catch (const std::bad_alloc&) {
            break;
        }
    }

    std::exception_ptr failure;
    try {
        body(context, 0);
    } catch (...) {
        failure = std::current_exception();  // the helpers still read `context`: join first
    }
    for (std::size_t i = 0; i < threads.size(); ++i) withdraw(offers[i]);
    join_all();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Zezira3::TranspilerThreads
