#pragma once
// The Fetch the dialog hands to a search or a resolution: real HTTP GETs under one deadline over all
// of them, stopped at once when the caller abandons the work (the dialog closed, the program exits).

#include <atomic>
#include <chrono>
#include <cstddef>

#include "radio/station_search.h"

namespace lirevo::radio {

// Over all the fetches of one search or one resolution.
inline constexpr std::chrono::seconds kSearchDeadline{20};

// Each fetch caps its answer at cap bytes and ends by the deadline; after abandon turns true every
// transfer in flight ends and every later fetch returns "" at once. abandon must outlive the Fetch.
Fetch makeWebFetch(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& abandon,
                   std::size_t cap);

}  // namespace lirevo::radio
