#include "Utils/MappingRoom.h"

#include "Utils/ChildProcess.test.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

namespace Zezira3 {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MappingRoom, WithoutCapsEveryClaimHolds) {
    if (mappings_capped()) GTEST_SKIP() << "the tests run under a memory cap";
    const MappingClaim huge(std::size_t{1} << 62);
    EXPECT_TRUE(huge.held());
}

// Under a cap a claim holds only where its bytes, beyond the claims held, can be mapped;
// a claim given back frees its room, and a mapping made since counts. A cap of the data
// segment counts private writable mappings as one of the address space does (OpenBLAS's
// buffers are such mappings).
TEST(MappingRoom, ClaimsShareTheRoomACapLeaves) {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        Testing::in_child([resource] {
            if (!Testing::cap_memory(256 * kMiB, resource) || !mappings_capped()) return false;
            bool ok = !MappingClaim(1024 * kMiB).held();
            {
                const MappingClaim first(150 * kMiB);
                const MappingClaim second(150 * kMiB);
                ok = ok && first.held() && !second.held();
            }
            ok = ok && MappingClaim(150 * kMiB).held();
            void* taken = mmap(nullptr, 200 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            return ok && taken != MAP_FAILED && !MappingClaim(150 * kMiB).held();
        });
    }
}

// A thread counts its stack and, under a cap of the address space, the malloc arena it
// keeps: only those whose total fits five times over in the room start.
TEST(MappingRoom, ThreadsStartOnlyWhereWhatTheyKeepLeavesMostOfTheRoom) {
    if (!mappings_capped()) EXPECT_EQ(threads_room_allows(64, kMiB), 64u);
    const struct {
        int resource;
        std::size_t room, stack;
        std::size_t most, beside_a_claim_of_half;
    } cases[] = {
        {RLIMIT_AS, 200 * kMiB, kMiB, 0, 0},        // 5 x 65 MiB do not fit
        {RLIMIT_AS, 600 * kMiB, kMiB, 1, 0},
        {RLIMIT_AS, 4096 * kMiB, kMiB, 7, 6},       // all wanted
        {RLIMIT_AS, 800 * kMiB, 8 * kMiB, 2, 1},    // 10 x 72 MiB
        {RLIMIT_DATA, 200 * kMiB, kMiB, 7, 7},      // an arena's reservation is no data
        {RLIMIT_DATA, 230 * kMiB, 8 * kMiB, 5, 2},  // 25 x 8 MiB
    };
    for (const auto& c : cases) {
        Testing::in_child([&c] {
            if (!Testing::cap_memory(c.room, c.resource)) return false;
            const std::size_t allowed = threads_room_allows(7, c.stack);
            // Room that the other claims hold is not there for threads.
            const MappingClaim held(c.room / 2);
            return held.held() && allowed == c.most && threads_room_allows(7, c.stack) == c.beside_a_claim_of_half;
        });
    }
}

}  // namespace
}  // namespace Zezira3
