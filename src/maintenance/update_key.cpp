#include <cstdlib>

#include "maintenance/update_verification.h"

namespace lirevo::maintenance {

std::string pinnedUpdateKey() {
#if LIREVO_TEST_SEAMS
    // Test builds only: the tests sign their releases with keys made at test time.
    if (const char* key = std::getenv("LIREVO_UPDATE_PUBLIC_KEY"); key && *key) return key;
#endif
    return LIREVO_PINNED_UPDATE_KEY;
}

}  // namespace lirevo::maintenance
