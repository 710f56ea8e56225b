#pragma once
// Sizes that follow the text rather than pixels. A user who doubles the text size (GDK_DPI_SCALE=2, a
// large-text theme) gets fields, lists, status parts and windows twice as large; a fixed pixel size
// would cut the text instead. Every window sizes its controls through these and lets its sizer set
// the window's size and minimum from them. UI thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

namespace lirevo {

// The width of `chars` average characters in the window's font, in pixels.
int textWidthInChars(const wxWindow* window, int chars);

// The size the window needs to show `sample` in its font (a label or a part whose longest text is
// known, e.g. "Vol: 400%").
wxSize textSizeOf(const wxWindow* window, const wxString& sample);

// A text field that shows `chars` average characters on each of `lines` lines, with the field's own
// frame and margins: its minimum size, so a sizer never makes it smaller.
void sizeFieldForText(wxTextCtrl* field, int chars, int lines = 1);

// A list that shows `rows` rows of `chars` average characters before it scrolls.
void sizeListForText(wxWindow* list, int chars, int rows);

// A top-level window whose sizer is set: its minimum becomes what its contents need and it is made
// at least that large (a window shown before its text grew keeps its size where that still fits).
void fitToContent(wxTopLevelWindow* window);

}  // namespace lirevo
