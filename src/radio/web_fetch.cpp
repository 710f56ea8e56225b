/*
 * Wraps one capped HTTP GET with extra header lines into a Fetch that shares a deadline and
 * abandon flag.
 */
#include "radio/web_fetch.h"

#include "web/http_client.h"

namespace lirevo::radio {

Fetch makeWebFetch(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& abandon,
                   std::size_t cap) {
    // Keeps the flag's address, not its value.
    const web::HttpLimits limits{.deadline = deadline, .abandon = &abandon};
    return [limits, cap](const std::string& url, const std::string& extraHeaderLines) {
        return web::HttpGetWithHeaders(url, extraHeaderLines, cap, limits);
    };
}

}  // namespace lirevo::radio
