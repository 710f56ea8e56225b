#pragma once
// The Add Scheduled Event / Edit Scheduled Event dialog: name, action, source (a file or a favourite
// station), local date and time as spin controls, repeat, enabled, duration and stop action. OK checks
// the fields (a box names the first problem and the field takes the focus) and saves the event in the
// store; a station's address is copied into the event when it is saved. UI thread only; modal.

#include <cstdint>
#include <optional>
#include <string>

class wxWindow;

namespace lirevo {

class Store;
struct ScheduledEvent;

// editing: the stored event to change, or null for a new one. Returns the id of the saved event,
// nothing on Cancel or Escape.
std::optional<std::int64_t> runScheduleEventDialog(wxWindow* parent, Store& store,
                                                   const ScheduledEvent* editing,
                                                   const std::optional<std::string>& currentItem);

}  // namespace lirevo
