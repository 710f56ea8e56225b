#pragma once
// The File menu's two pickers: files to open (several may be chosen) and a folder to load.
// UI thread only; both are modal and owned by parent.

#include <string>
#include <vector>

class wxWindow;

namespace lirevo {

// The chosen files as absolute paths, empty on Cancel. The filters are the open dialog's, in both
// letter cases (GTK matches wildcards case-sensitively).
std::vector<std::string> runOpenFilesDialog(wxWindow* parent);

// The chosen folder, "" on Cancel. It opens in the folder chosen last in this run, else the music
// folder, else home.
std::string runAddFolderDialog(wxWindow* parent);

}  // namespace lirevo
