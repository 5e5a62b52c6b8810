/*
 * Counts the processors a team of threads may take now: the affinity mask's processors less the
 * other threads that /proc/loadavg reports running, within [1, most]. fewest_running opens the
 * file once and rereads it with pread from offset 0, keeping the lowest of up to three counts.
 * thread_counts parses the "running/total" field for every reader.
 */
#include "Utils/FreeProcessors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace Zezira3 {
namespace {

// Reads of the running count whose fewest counts. Each costs a few microseconds.
constexpr int kReads = 3;

struct ThreadCounts {
    int running;
    long total;
};

// The "running/total" field of /proc/loadavg's text, after three load averages.
std::optional<ThreadCounts> thread_counts(std::string_view loadavg) {
    std::size_t field = 0;
    // Each pass steps past one blank, so after three passes `field` points at the fourth field;
    // fewer than three blanks means the text is not of that form.
    for (int skipped = 0; skipped < 3; ++skipped) {
        field = loadavg.find(' ', field);
        if (field == std::string_view::npos) return std::nullopt;
        ++field;
    }
    const std::size_t slash = loadavg.find('/', field);
    if (slash == std::string_view::npos) return std::nullopt;
    int running = 0;
    const auto [end, error] = std::from_chars(loadavg.data() + field, loadavg.data() + slash, running);
    // The digits must reach the slash exactly, so "x/456" gives none; "-2/456" parses but is
    // refused as negative.
    if (error != std::errc() || end != loadavg.data() + slash || running < 0) return std::nullopt;
    // The total ends at the next blank or, as in "2/40", at the end of the text.
    const std::size_t blank = std::min(loadavg.find(' ', slash), loadavg.size());
    long total = 0;
    const auto [total_end, total_error] = std::from_chars(loadavg.data() + slash + 1, loadavg.data() + blank, total);
    if (total_error != std::errc() || total_end != loadavg.data() + blank || total < 0) return std::nullopt;
    return ThreadCounts{running, total};
}

// The counts in /proc/loadavg, open as `file`, read now; none when they cannot be read.
std::optional<ThreadCounts> read_counts(int file) {
    char text[128];
    const ssize_t size = ::pread(file, text, sizeof text, 0);
    if (size <= 0) return std::nullopt;
    return thread_counts(std::string_view(text, static_cast<std::size_t>(size)));
}

// The fewest running threads of kReads reads of /proc/loadavg, or none when it cannot be
// read.
std::optional<int> fewest_running() {
    const int file = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::optional<int> fewest;
    for (int read = 0; read < kReads; ++read) {
        const auto counts = read_counts(file);
        // A failed read ends the loop but keeps the fewest count so far; the result is none only
        // where the first read fails.
        if (!counts) break;
        fewest = fewest ? std::min(*fewest, counts->running) : counts->running;
    }
    ::close(file);
    return fewest;
}

}  // namespace

std::uint64_t usable_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<std::uint64_t>(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::optional<int> running_threads(std::string_view loadavg) {
    const auto counts = thread_counts(loadavg);
    if (!counts) return std::nullopt;
    return counts->running;
}

std::optional<long> total_threads(std::string_view loadavg) {
    const auto counts = thread_counts(loadavg);
    if (!counts) return std::nullopt;
    return counts->total;
}

std::optional<long> machine_threads() {
    const int file = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    const auto counts = read_counts(file);
    ::close(file);
    if (!counts) return std::nullopt;
    return counts->total;
}

int processors_left(int processors, int running, int most) {
    const int others = std::max(0, running - 1);
    // The caller is among the running threads, so others are one fewer, and none where the count
    // is 0. A `most` below 1 still allows 1. For example, 8 processors, 3 running and most 8 give
    // 8 - 2 = 6.
    return std::clamp(processors - others, 1, std::max(1, most));
}

int free_processors(int most) {
    const auto processors = static_cast<int>(usable_processors());
    const auto running = fewest_running();
    // An unreadable count is taken as the caller alone, leaving all of the mask's processors, up
    // to `most`.
    return processors_left(processors, running.value_or(1), most);
}

}  // namespace Zezira3
