#include "app/content_size_wx.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>

#include "app/window_glue_gtk.h"

namespace lirevo {
namespace {

// Letters in their usual mix, so the average is not that of "0" or "M".
const wxString kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

int textWidthInChars(const wxWindow* window, int chars) {
    const int alphabet = window->GetTextExtent(kAlphabet).x;
    const int count = static_cast<int>(kAlphabet.length());
    return (alphabet * chars + count - 1) / count;
}

wxSize textSizeOf(const wxWindow* window, const wxString& sample) {
    return window->GetTextExtent(sample);
}

void sizeFieldForText(wxTextCtrl* field, int chars, int lines) {
    wxSize size = field->GetSizeFromTextSize(textWidthInChars(field, chars), -1);
    // GTK answers a one-line entry's height from font metrics that miss GDK_DPI_SCALE (19 pixels for a
    // 32-pixel line at twice the text size), so the height is the lines of text plus the field's frame.
    size.y = std::max(size.y, field->GetCharHeight() * lines + verticalFrameOf(field));
    field->SetInitialSize(size);
}

void sizeListForText(wxWindow* list, int chars, int rows) {
    // A row is a line of text with the list's padding around it; half a line covers GTK's themes.
    const int rowHeight = list->GetCharHeight() * 3 / 2;
    const wxSize size(textWidthInChars(list, chars) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list),
                      rowHeight * rows);
    list->SetInitialSize(size);
}

void fitToContent(wxTopLevelWindow* window) {
    wxSizer* sizer = window->GetSizer();
    if (!sizer) return;
    const wxSize needed = sizer->GetMinSize();
    window->SetMinClientSize(needed);
    wxSize size = window->GetClientSize();
    if (size.x < needed.x || size.y < needed.y) {
        size.IncTo(needed);
        window->SetClientSize(size);
    }
}

}  // namespace lirevo
