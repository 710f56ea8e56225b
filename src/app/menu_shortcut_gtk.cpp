#include "app/menu_shortcut_gtk.h"

#include <gtk/gtk.h>
#include <wx/menuitem.h>

#include <string>

namespace lirevo {

void showShortcutGtkWouldHide(wxMenuItem* item, std::string_view shortcut) {
    if (item == nullptr || shortcut.empty() || shortcut.find('+') != std::string_view::npos) return;
    const guint key = gdk_keyval_from_name(std::string(shortcut).c_str());
    if (key == 0 || key == GDK_KEY_VoidSymbol || gtk_accelerator_valid(key, GdkModifierType(0))) return;
    GtkWidget* widget = item->GetMenuItem();
    GtkWidget* label = widget && GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    // Display only: an accel label shows and reports the key; nothing is added to an accelerator group.
    if (label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, GdkModifierType(0));
}

}  // namespace lirevo
