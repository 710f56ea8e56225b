#pragma once
// The Internet Radio dialog: a Favorites page to play and keep stations and a Search page that asks
// the station directories. Searches and stream resolutions run on worker threads, so the dialog keeps
// answering keys and the screen reader while a directory is slow. UI thread only; modal.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/radio_jobs.h"
#include "radio/country_list.h"
#include "radio/directory_hosts.h"

class wxWindow;

namespace lirevo {

class Store;

// Who is told on the UI thread that the country list arrived: the radio dialog while it is open.
struct CountryListListener {
    std::function<void()> arrived;
};

struct RadioDialogContext {
    Store& store;
    radio::DirectoryHosts hosts;
    RadioJobs& jobs;
    radio::CountryList& countries;
    std::shared_ptr<CountryListListener> countryListener;
    // Replaces the playlist with the address and plays it.
    std::function<void(const std::string& url)> play;
    // The playlist's current item, offered as the address of a station added with "Add...".
    std::optional<std::string> currentItem;
};

void runRadioDialog(wxWindow* parent, const RadioDialogContext& context);

}  // namespace lirevo
