#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace Zezira3::Testing {

// Runs `body` in a child process, which must return true within a minute: a hang is
// never mistaken for a failure to return, nor does what the body sets (a cap, a thread
// count) stay in this process.
template <typename Body>
void in_child(const Body& body) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// The bytes a field of /proc/self/status reports ("VmSize:", "VmStk:", ...); 0 where
// there is none.
inline std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(field.size())) * 1024;
    }
    return 0;
}

// Caps the calling process's address space (RLIMIT_AS, or RLIMIT_DATA for its data) at
// `room` bytes above what it holds now.
inline bool cap_memory(std::size_t room, int resource = RLIMIT_AS) {
    const std::size_t held = status_bytes(resource == RLIMIT_DATA ? "VmData:" : "VmSize:");
    const rlimit limit{held + room, held + room};
    return held > 0 && setrlimit(resource, &limit) == 0;
}

}  // namespace Zezira3::Testing
