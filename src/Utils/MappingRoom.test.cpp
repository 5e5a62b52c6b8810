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

}  // namespace
}  // namespace Zezira3
