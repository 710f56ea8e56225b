#include "app/open_files_dialog.h"

#include <wx/arrstr.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "playlist/media_extensions.h"
#include "settings/localization.h"

namespace lirevo {

std::vector<std::string> runOpenFilesDialog(wxWindow* parent) {
    const std::string wildcard = openDialogWildcard([](std::string_view text) { return Translate(text); });
    // GTK's chooser titles itself with nothing when given no title; "Open" is what the user expects.
    wxFileDialog dialog(parent, wxString::FromUTF8(Translate("Open")), wxEmptyString, wxEmptyString,
                        wxString::FromUTF8(wildcard), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    dialog.SetFilterIndex(0);
    std::vector<std::string> out;
    if (dialog.ShowModal() != wxID_OK) return out;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths) out.push_back(path.utf8_string());
    return out;
}

namespace {

// The folder chosen last in this run; UI thread only, like the dialog.
wxString& lastAddedFolder() {
    static wxString folder;
    return folder;
}

// Where the folder picker opens: the folder chosen last, else the user's music folder (XDG_MUSIC_DIR),
// else home. Without a folder GTK opens on its Recent view, which lists files, not folders.
wxString addFolderStart() {
    if (!lastAddedFolder().empty() && wxDirExists(lastAddedFolder())) return lastAddedFolder();
    const wxString music = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Music);
    if (!music.empty() && wxDirExists(music)) return music;
    return wxFileName::GetHomeDir();
}

}  // namespace

std::string runAddFolderDialog(wxWindow* parent) {
    wxDirDialog dialog(parent, wxString::FromUTF8(Translate("Select folder to add to playlist")),
                       addFolderStart(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return {};
    lastAddedFolder() = dialog.GetPath();
    return dialog.GetPath().utf8_string();
}

}  // namespace lirevo
