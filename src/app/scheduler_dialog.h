#pragma once
// The Scheduler dialog: the scheduled events by time, one line each ("[On] News - Play @ 2024-05-06
// 07:30 (Daily)"). Enter or a double click switches the selected event on or off, Delete removes it
// at once, Add and Edit open the event dialog. UI thread only; modal.

#include <optional>
#include <string>

class wxWindow;

namespace lirevo {

class Store;

// currentItem: the playlist's current item, offered as the file of a new event.
void runSchedulerDialog(wxWindow* parent, Store& store, const std::optional<std::string>& currentItem);

}  // namespace lirevo
