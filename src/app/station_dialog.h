#pragma once
// The Add Radio Station / Edit Station dialog: a name, a stream address and a hint with an example
// address. UI thread only; modal.

#include <functional>
#include <optional>
#include <string>

#include "app/radio_favorites.h"

class wxWindow;

namespace lirevo {

enum class StationDialogMode { Add, Edit };

struct StationFields {
    std::string name;
    std::string url;
};

// Shows the dialog with the fields filled in and the name selected (typing replaces it). OK hands
// the fields to accept; a problem it reports is shown in a box, the field concerned takes the focus
// and the dialog stays open. Returns the accepted fields, nothing on Cancel or Escape.
std::optional<StationFields> runStationDialog(wxWindow* parent, StationDialogMode mode,
                                              const StationFields& prefill,
                                              const std::function<AddOutcome(const StationFields&)>& accept);

}  // namespace lirevo
