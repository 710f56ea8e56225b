#pragma once
// The checks of the event dialog's fields on OK, apart from any window. Any thread.

#include <string>
#include <string_view>

namespace lirevo {

inline constexpr int kEventNameMaxChars = 255;
inline constexpr int kEventFileMaxChars = 259;

// The duration field (digits only) as minutes: read as an unsigned number; empty, or a value beyond a
// signed 32-bit number, counts as 0.
int durationFromText(std::string_view digits);

enum class EventFormProblem { None, NoName, NoStation, NoFile };

struct EventFormFields {
    std::string name;
    int sourceType = 0;  // ScheduleSource code
    bool stationSelected = false;
    std::string file;
};

// The first problem in the order the dialog checks them: name, then the station or the file.
EventFormProblem checkEventForm(const EventFormFields& fields);

// The warning's text key ("" for None).
const char* eventFormProblemText(EventFormProblem problem);

}  // namespace lirevo
