#include "app/window_glue_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace lirevo {
namespace {

AtkObject* accessibleOf(wxWindow* window) {
    if (!window) return nullptr;
    // A data view's connect widget is its scrolled wrapper; the tree view inside takes the focus.
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(window)) {
        GtkWidget* tree = view->GtkGetTreeView();
        return tree ? gtk_widget_get_accessible(tree) : nullptr;
    }
    GtkWidget* widget = window->GetConnectWidget();
    if (!widget) widget = window->GetHandle();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void setAccessibleName(wxWindow* window, const std::string& name) {
    if (AtkObject* a = accessibleOf(window)) atk_object_set_name(a, name.c_str());
}

void setAccessibleDescription(wxWindow* window, const std::string& description) {
    if (AtkObject* a = accessibleOf(window)) atk_object_set_description(a, description.c_str());
}

void setAccessibleRole(wxWindow* window, AccessibleRole role) {
    AtkObject* a = accessibleOf(window);
    if (!a) return;
    switch (role) {
        case AccessibleRole::Application:
            // As browsers map an ARIA application: ATK's own application role marks the program's
            // root, where screen readers stop walking up the tree and take the program's name.
            atk_object_set_role(a, ATK_ROLE_EMBEDDED);
            break;
        case AccessibleRole::Canvas:
            atk_object_set_role(a, ATK_ROLE_CANVAS);
            break;
        case AccessibleRole::Text:
            atk_object_set_role(a, ATK_ROLE_TEXT);
            break;
        case AccessibleRole::Label:
            atk_object_set_role(a, ATK_ROLE_LABEL);
            break;
        case AccessibleRole::StatusBar:
            atk_object_set_role(a, ATK_ROLE_STATUSBAR);
            break;
    }
}

void refuseFocus(wxWindow* window) {
    if (!window) return;
    if (GtkWidget* handle = window->GetHandle()) gtk_widget_set_can_focus(handle, FALSE);
    if (GtkWidget* inner = window->GetConnectWidget()) gtk_widget_set_can_focus(inner, FALSE);
}

int preferredWidth(wxWindow* control) {
    GtkWidget* widget = control ? control->GetHandle() : nullptr;
    if (!widget) return 0;
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    return natural;
}

int verticalFrameOf(wxWindow* control) {
    GtkWidget* widget = control ? control->GetHandle() : nullptr;
    if (!widget) return 0;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder padding{};
    GtkBorder border{};
    gtk_style_context_get_padding(style, state, &padding);
    gtk_style_context_get_border(style, state, &border);
    return padding.top + padding.bottom + border.top + border.bottom;
}

void focusListItself(wxWindow* list) {
    GtkWidget* wrapper = list ? list->GetHandle() : nullptr;
    GtkWidget* inner = list ? list->GetConnectWidget() : nullptr;
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(list)) inner = view->GtkGetTreeView();
    if (wrapper && wrapper != inner && GTK_IS_SCROLLED_WINDOW(wrapper))
        gtk_widget_set_can_focus(wrapper, FALSE);
}

int listCaretLine(const wxListBox* list) {
    if (list == nullptr || list->m_treeview == nullptr) return -1;
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(list->m_treeview, &path, nullptr);
    if (path == nullptr) return -1;
    const int depth = gtk_tree_path_get_depth(path);
    const int line = depth > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    return line;
}

void setListCaretLine(wxListBox* list, int line) {
    if (list == nullptr || list->m_treeview == nullptr || line < 0 ||
        line >= static_cast<int>(list->GetCount()))
        return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(line, -1);
    gtk_tree_view_set_cursor(list->m_treeview, path, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(list->m_treeview, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
}

namespace {

class LongListBox : public wxListBox {
  public:
    LongListBox(wxWindow* parent, int id)
        : wxListBox(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED) {
        // Blocks wx's handler of the selection's "changed" signal for good (wx's own disable/enable
        // pairs nest inside this one): it reads every line's selected state back, one tree lookup
        // per line, at each change of the selection, only to send wxEVT_LISTBOX.
        GTKDisableEvents();
    }

    // The store is filled while detached from the view, so the view and its accessible object see one
    // new model. wx reads the selection back after inserting into a multiple-selection list; against a
    // detached model that read fails once per line with a GTK warning, so it is left out here (the
    // selection is empty after Set anyway) and nothing else depends on it while events are blocked.
    void replaceLines(const wxArrayString& lines) {
        GtkTreeModel* model = gtk_tree_view_get_model(m_treeview);
        g_object_ref(model);  // the view may hold the only reference to the store
        gtk_tree_view_set_model(m_treeview, nullptr);
        m_filling = true;
        Set(lines);
        m_filling = false;
        gtk_tree_view_set_model(m_treeview, model);
        g_object_unref(model);
    }

  protected:
    int DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                      wxClientDataType type) override {
        if (!m_filling) return wxListBox::DoInsertItems(items, pos, clientData, type);
        InvalidateBestSize();
        return DoInsertItemsInLoop(items, pos, clientData, type);
    }

  private:
    bool m_filling = false;
};

}  // namespace

wxListBox* newLongListBox(wxWindow* parent, int id) {
    return new LongListBox(parent, id);
}

void setListLines(wxListBox* list, const wxArrayString& lines) {
    if (auto* longList = dynamic_cast<LongListBox*>(list)) {
        longList->replaceLines(lines);
    } else if (list != nullptr) {
        list->Set(lines);
    }
}

std::vector<int> selectedListLines(const wxListBox* list) {
    std::vector<int> lines;
    if (list == nullptr || list->m_treeview == nullptr) return lines;
    // In the view's order, which is ascending for a list.
    gtk_tree_selection_selected_foreach(
        gtk_tree_view_get_selection(list->m_treeview),
        +[](GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data) {
            static_cast<std::vector<int>*>(data)->push_back(gtk_tree_path_get_indices(path)[0]);
        },
        &lines);
    return lines;
}

void setDataViewLines(wxDataViewListCtrl* list, const std::vector<std::string>& lines) {
    if (list == nullptr) return;
    const auto fill = [&] {
        list->DeleteAllItems();
        wxVector<wxVariant> row(1);
        for (const std::string& line : lines) {
            row[0] = wxVariant(wxString::FromUTF8(line));
            list->AppendItem(row);
        }
    };
    GtkWidget* widget = list->GtkGetTreeView();
    GtkTreeView* view = widget != nullptr ? GTK_TREE_VIEW(widget) : nullptr;
    GtkTreeModel* model = view != nullptr ? gtk_tree_view_get_model(view) : nullptr;
    if (model == nullptr) {
        fill();
        return;
    }
    g_object_ref(model);
    gtk_tree_view_set_model(view, nullptr);
    fill();
    gtk_tree_view_set_model(view, model);
    g_object_unref(model);
}

void selectAllLines(wxListBox* list) {
    if (list == nullptr || list->m_treeview == nullptr) return;
    gtk_tree_selection_select_all(gtk_tree_view_get_selection(list->m_treeview));
}

void selectLines(wxListBox* list, const std::vector<int>& ascendingLines) {
    if (list == nullptr || list->m_treeview == nullptr) return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(list->m_treeview);
    const int count = static_cast<int>(list->GetCount());
    for (std::size_t i = 0; i < ascendingLines.size();) {
        std::size_t j = i;
        while (j + 1 < ascendingLines.size() && ascendingLines[j + 1] == ascendingLines[j] + 1) ++j;
        const int first = ascendingLines[i];
        const int last = ascendingLines[j];
        if (first >= 0 && last < count) {
            GtkTreePath* from = gtk_tree_path_new_from_indices(first, -1);
            GtkTreePath* to = gtk_tree_path_new_from_indices(last, -1);
            gtk_tree_selection_select_range(selection, from, to);
            gtk_tree_path_free(from);
            gtk_tree_path_free(to);
        }
        i = j + 1;
    }
}

namespace {

// wx gives a static text's mnemonic to the next control in the Tab order whenever it orders them
// (on idle, after the dialog is built), so the link is refused here rather than undone afterwards.
class InfoText : public wxStaticText {
  public:
    InfoText(wxWindow* parent, const wxString& text) : wxStaticText(parent, wxID_ANY, text) {}
    bool GTKWidgetNeedsMnemonic() const override { return false; }
};

}  // namespace

wxStaticText* newInfoText(wxWindow* parent, const std::string& text) {
    return new InfoText(parent, wxString::FromUTF8(text));
}

void presentAsDialog(wxTopLevelWindow* dialog, const std::string& description) {
    GtkWidget* widget = dialog ? dialog->GetHandle() : nullptr;
    if (!widget) return;
    AtkObject* a = gtk_widget_get_accessible(widget);
    if (!a) return;
    atk_object_set_role(a, ATK_ROLE_DIALOG);
    if (!description.empty()) atk_object_set_description(a, description.c_str());
}

void preparePopupMenu(wxMenu* menu, const std::string& name, wxMenuItem* current) {
    GtkWidget* shell = menu ? menu->m_menu : nullptr;
    if (!shell) return;
    if (AtkObject* a = gtk_widget_get_accessible(shell)) atk_object_set_name(a, name.c_str());
    GtkWidget* item = current ? current->GetMenuItem() : nullptr;
    if (!item) return;
    // The item belongs to the menu, so it lives as long as the handler can run.
    g_signal_connect(shell, "map", G_CALLBACK(+[](GtkWidget* menuShell, gpointer data) {
                         gtk_menu_shell_select_item(GTK_MENU_SHELL(menuShell), GTK_WIDGET(data));
                     }),
                     item);
}

void handleTerminationSignals(std::function<void()> onSignal) {
    static std::function<void()> handler;  // UI thread only, like the main loop that calls it
    handler = std::move(onSignal);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            +[](gpointer) -> gboolean {
                if (handler) handler();
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
}

void detachMenuAccelerators(wxTopLevelWindow* window) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget || !GTK_IS_WINDOW(widget)) return;
    // Copy first: removing a group changes the list GTK hands out.
    GSList* groups = g_slist_copy(gtk_accel_groups_from_object(G_OBJECT(widget)));
    for (GSList* it = groups; it; it = it->next) {
        gtk_window_remove_accel_group(GTK_WINDOW(widget), GTK_ACCEL_GROUP(it->data));
    }
    g_slist_free(groups);
}

}  // namespace lirevo
