#pragma once
// What wxWidgets leaves out on GTK and a screen-reader user needs: names, descriptions and roles on
// the accessibility objects of the widgets that really take focus, and menus whose shortcuts stay
// shown but never fire behind the program's own key handling.

#include <functional>
#include <string>
#include <vector>

class wxMenu;
class wxArrayString;
class wxDataViewListCtrl;
class wxListBox;
class wxMenuItem;
class wxStaticText;
class wxWindow;
class wxTopLevelWindow;

namespace lirevo {

// Application: an area driven by its own keys (the player), not the program's root object.
enum class AccessibleRole { Application, Canvas, Text, Label, StatusBar };

void setAccessibleName(wxWindow* window, const std::string& name);
void setAccessibleDescription(wxWindow* window, const std::string& description);
void setAccessibleRole(wxWindow* window, AccessibleRole role);

// A static text that only informs (a dialog's key hint, said through the dialog's description) and
// labels no control: wx would otherwise make it the label of the next control in the Tab order, and
// the screen reader would read the hint as that control's name.
wxStaticText* newInfoText(wxWindow* parent, const std::string& text);

// A list wx wraps in a scrolled window (wxListBox, wxDataViewCtrl): the wrapper takes no focus of its
// own, so Tab lands on the named list and not first on an unnamed scroll pane.
void focusListItself(wxWindow* list);

// A multiple-selection list box (Shift and Ctrl extend the selection) for lists of any length: the
// playlist manager's may hold 100,000 lines. It sends no wxEVT_LISTBOX (wx would read every line's
// state back at each change of the selection, an arrow key included); double clicks still arrive.
// setListLines fills it in one pass.
wxListBox* newLongListBox(wxWindow* parent, int id);

// The caret (the focused line) of a list box, which on GTK need not be selected in a multiple-selection
// list: -1 when it has none. Moving the caret there selects that line alone and scrolls to it.
int listCaretLine(const wxListBox* list);
void setListCaretLine(wxListBox* list, int line);
// Replaces every line of the list with the model detached from its view: the view (and the screen
// reader's view of it) then sees one new model rather than a signal per removed and added line. For a
// list from newLongListBox the cost is one pass over the lines; any other list box is filled by wx.
void setListLines(wxListBox* list, const wxArrayString& lines);
// The same for a one-column wxDataViewListCtrl: its rows replaced by these lines (UTF-8) while its
// model is detached from the tree view, so the screen reader's view sees one new model rather than
// an event per row (thousands of rows took seconds).
void setDataViewLines(wxDataViewListCtrl* list, const std::vector<std::string>& lines);

// The selected lines, ascending, in one walk of the selection.
std::vector<int> selectedListLines(const wxListBox* list);
// Every line selected in one call, and lines (ascending) added to the selection a run of neighbours at
// a time: a per-line selection of a long list costs a signal per line.
void selectAllLines(wxListBox* list);
void selectLines(wxListBox* list, const std::vector<int>& ascendingLines);

// A window that holds nothing to operate (an empty page) and must not take the focus: the screen
// reader would land on a nameless panel.
void refuseFocus(wxWindow* window);

// The width the toolkit would like to give the control (its natural width: the text, and for a
// check box its indicator and spacing, for a button its padding), in pixels; 0 without a widget.
int preferredWidth(wxWindow* control);

// Pixels above and below the text inside a control (the theme's padding and border): a control sized
// from its text adds them.
int verticalFrameOf(wxWindow* control);

// Every dialog calls this once before it is shown: the dialog role and the description (its key hints
// or message) go on the toolkit window itself, where the screen reader looks when the dialog opens
// ("<title> dialog", then the hint). wx's own widget for a dialog is an inner panel, so the generic
// calls above would name that instead.
void presentAsDialog(wxTopLevelWindow* dialog, const std::string& description = {});

// A popup menu about to be shown: named for the screen reader ("Effect presets"), and with `current`
// (may be null) selected as soon as it appears, so the first arrow key moves from where the user is.
void preparePopupMenu(wxMenu* menu, const std::string& name, wxMenuItem* current);

// SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, kill) run onSignal on the UI thread, from
// the toolkit's main loop rather than inside the signal handler. Installed before the audio library
// starts, so that it leaves these signals to us.
void handleTerminationSignals(std::function<void()> onSignal);

// Detaches the menu bar's accelerator groups from the window: the labels still show "Ctrl+O", but
// only our own key table acts on keys (it knows physical positions and keyboard-help mode).
void detachMenuAccelerators(wxTopLevelWindow* window);

}  // namespace lirevo
