/*
 * Linux answers for the update check: the kernel's architecture name, the fixed Linux platform,
 * and the running program's path read through /proc/self/exe.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "maintenance/update_check.h"

namespace lirevo::maintenance {

std::string machineArchitecture() {
    utsname name{};
    return uname(&name) == 0 ? name.machine : "";
}

Platform thisPlatform() {
    return Platform::Linux;
}

std::string programPath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A link text that fills the whole buffer may be cut short, so it counts as unknown, like a
    // failed read.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace lirevo::maintenance
