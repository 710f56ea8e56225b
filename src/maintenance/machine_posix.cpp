#include <sys/utsname.h>

#include "maintenance/update_check.h"

namespace lirevo::maintenance {

std::string machineArchitecture() {
    utsname name{};
    return uname(&name) == 0 ? name.machine : "";
}

Platform thisPlatform() {
    return Platform::Linux;
}

}  // namespace lirevo::maintenance
