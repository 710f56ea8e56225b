#pragma once
// The identity of this build, set by the build system: the version (dotted decimal, as the project
// declares it) and the first 7 hexadecimal characters of the source revision ("" when the sources
// were not in a git checkout when the build was configured).

#include <string_view>

namespace lirevo::maintenance {

std::string_view buildVersion();
std::string_view buildCommit();

}  // namespace lirevo::maintenance
