#include "app/window_glue_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>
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
