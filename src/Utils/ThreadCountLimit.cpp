/*
 * Decides whether a number of new threads fits the process's limits, checking two kinds in turn:
 * the real user's RLIMIT_NPROC against the machine's thread count, then each control group's
 * pids.max less its pids.current, from the process's group upward. The text of /proc/self/cgroup
 * is searched by group_path for the unified and pids lines, whose paths add_groups turns into
 * directory chains. Each directory's two files are read with small_file and turned into counts by
 * count_in. An unreadable file or group is passed over, so only limits that can be read refuse; a
 * failing getrlimit refuses outright.
 */
#include "Utils/ThreadCountLimit.h"

#include "Utils/FreeProcessors.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace Zezira3 {
namespace {

// The text of a small file (a few hundred bytes at most), or none.
std::optional<std::string> small_file(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[4096];
    // A single read of up to 4096 bytes: a longer file comes back cut at that length, and an empty
    // one as an empty string.
    const ssize_t size = ::read(file, text, sizeof text);
    ::close(file);
    if (size < 0) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(size));
}

std::optional<long> count_in(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Trailing newlines and spaces are trimmed first, so "100\n" reads as 100; what is left must
    // then be digits only, and "max", "1x0", "" or a negative count all give none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 0) return std::nullopt;
    return count;
}

// The path of a line "ID:CONTROLLERS:PATH" whose controllers are `controllers` exactly
// ("" for the unified hierarchy) or, with `listed`, list it among others.
std::optional<std::string_view> group_path(std::string_view self_cgroup, std::string_view controllers, bool listed) {
    while (!self_cgroup.empty()) {
        const std::size_t end = self_cgroup.find('\n');
        std::string_view line = self_cgroup.substr(0, end);
        self_cgroup = end == std::string_view::npos ? std::string_view() : self_cgroup.substr(end + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        // A line without two colons is skipped.
        if (second == std::string_view::npos) continue;
        const std::string_view names = line.substr(first + 1, second - first - 1);
        bool match = names == controllers;
        // With `listed`, each comma-separated name is compared as well: "cpu,pids" splits into
        // "cpu" and "pids", so line "5:cpu,pids:/a/" yields "/a/", while "pidsx" matches no piece.
        for (std::size_t at = 0; listed && !match && at <= names.size();) {
            const std::size_t comma = names.find(',', at);
            match = names.substr(at, comma - at) == controllers;
            at = comma == std::string_view::npos ? names.size() + 1 : comma + 1;
        }
        if (match) return line.substr(second + 1);
    }
    return std::nullopt;
}

// `root` + `path` and each directory above it up to `root`, innermost first.
void add_groups(const std::string& root, std::string_view path, std::vector<std::string>& directories) {
    std::string directory = root;
    directory.append(path);
    while (directory.size() > root.size() && directory.back() == '/') directory.pop_back();
    // Example: root "/cg" and path "/a/" give "/cg/a" once the slash is trimmed, which is added;
    // cutting at its last slash gives "/cg", which is added and ends the walk, being no longer
    // than root.
    for (;;) {
        directories.push_back(directory);
        if (directory.size() <= root.size()) return;
        const std::size_t slash = directory.rfind('/');
        if (slash == std::string::npos || slash < root.size()) return;
        directory.resize(slash);
    }
}

}  // namespace

bool user_limit_allows(rlim_t limit, uid_t uid, std::optional<long> machine, int more) {
    if (limit == RLIM_INFINITY || uid == 0 || more <= 0) return true;
    // Without the machine's count the room cannot be judged, so it is refused.
    if (!machine) return false;
    // Example: 300 machine threads and 7 more make 307, refused under a limit of 307 and allowed
    // under 308.
    return static_cast<rlim_t>(*machine) + static_cast<rlim_t>(more) < limit;
}

std::optional<long> pids_left(std::string_view max, std::string_view current) {
    const std::optional<long> most = count_in(max), now = count_in(current);
    if (!most || !now) return std::nullopt;
    // A count above the maximum, such as 12 under 10, leaves 0 rather than a negative number.
    return *most > *now ? *most - *now : 0;
}

std::vector<std::string> pids_group_directories(std::string_view self_cgroup, const std::string& root) {
    std::vector<std::string> directories;
    // Paths not starting with "/" are ignored; the unified hierarchy's directories come first,
    // then the pids controller's under root/pids.
    if (const auto unified = group_path(self_cgroup, "", false); unified && unified->starts_with("/")) {
        add_groups(root, *unified, directories);
    }
    if (const auto pids = group_path(self_cgroup, "pids", true); pids && pids->starts_with("/")) {
        add_groups(root + "/pids", *pids, directories);
    }
    return directories;
}

bool thread_limits_allow(int more) {
    if (more <= 0) return true;
    rlimit limit{};
    // When the limit cannot be read, the answer is no.
    if (getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
    if (limit.rlim_cur != RLIM_INFINITY && getuid() != 0 &&
        !user_limit_allows(limit.rlim_cur, getuid(), machine_threads(), more)) {
        return false;
    }
    const std::optional<std::string> self = small_file("/proc/self/cgroup");
    // Without /proc/self/cgroup no group is known, so only the user's limit has counted.
    if (!self) return true;
    for (const std::string& directory : pids_group_directories(*self, "/sys/fs/cgroup")) {
        const auto max = small_file(directory + "/pids.max");
        // pids.current is read only where pids.max exists; a group lacking either is passed over,
        // and a "max" maximum gives no count and binds nothing.
        const auto current = max ? small_file(directory + "/pids.current") : std::nullopt;
        if (!max || !current) continue;
        const std::optional<long> left = pids_left(*max, *current);
        if (left && *left < more) return false;
    }
    return true;
}

}  // namespace Zezira3
