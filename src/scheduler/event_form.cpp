/*
 * Checks the event dialog's fields and reads its duration field, without any window code.
 */
#include "scheduler/event_form.h"

#include <cstdint>
#include <limits>

#include "store/store.h"

namespace lirevo {

int durationFromText(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        // Reading stops at the first non-digit, so "12a" gives 12.
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value never passes INT_MAX*10+9 and the 64-bit number
        // cannot overflow; "2147483648" gives 0.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return 0;
    }
    return static_cast<int>(value);
}

EventFormProblem checkEventForm(const EventFormFields& fields) {
    if (fields.name.empty()) return EventFormProblem::NoName;
    // For a radio-station source the file field is not checked.
    if (fields.sourceType == static_cast<int>(ScheduleSource::RadioStation)) {
        return fields.stationSelected ? EventFormProblem::None : EventFormProblem::NoStation;
    }
    return fields.file.empty() ? EventFormProblem::NoFile : EventFormProblem::None;
}

const char* eventFormProblemText(EventFormProblem problem) {
    static constexpr const char* kTexts[] = {"", "Please enter a name.", "Please select a radio station.",
                                             "Please select a file."};
    // Indexed in the enum's order: None, NoName, NoStation, NoFile.
    return kTexts[static_cast<int>(problem)];
}

}  // namespace lirevo
