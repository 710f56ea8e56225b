/* The reference for the playlist manager's opening: a plain GTK 3 program that reads the same M3U
 * file at start (as the player does), shows a main window, and on Ctrl+P builds and shows a window
 * holding a GtkTreeView over a GtkListStore of the same "<n>. <name>" lines, filled before the store
 * is attached to the view, multiple selection, the caret on the first line, the focus in the list.
 * Escape closes that window. Nothing else: no toolkit wrapper, no key handling of its own.
 * Usage: reference_list FILE.m3u */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static GPtrArray *items;

static void read_items(const char *path) {
    items = g_ptr_array_new_with_free_func(g_free);
    FILE *file = fopen(path, "r");
    if (!file) return;
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0' && line[0] != '#') g_ptr_array_add(items, g_strdup(line));
    }
    fclose(file);
}

static const char *display_name(const char *item) {
    const char *slash = strrchr(item, '/');
    return slash ? slash + 1 : item;
}

static gboolean on_list_key(GtkWidget *window, GdkEventKey *event, gpointer data) {
    (void)data;
    if (event->keyval == GDK_KEY_Escape) {
        gtk_widget_destroy(window);
        return TRUE;
    }
    return FALSE;
}

static void open_list(GtkWindow *parent) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference List");
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);

    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    for (guint i = 0; i < items->len; ++i) {
        char *text = g_strdup_printf("%u. %s", i + 1, display_name(g_ptr_array_index(items, i)));
        gtk_list_store_insert_with_values(store, NULL, -1, 0, text, -1);
        g_free(text);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Item", gtk_cell_renderer_text_new(),
                                                "text", 0, NULL);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), GTK_SELECTION_MULTIPLE);
    atk_object_set_name(gtk_widget_get_accessible(view), "Playlist");

    GtkWidget *scroll = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_list_key), NULL);
    if (items->len > 0) {
        GtkTreePath *first = gtk_tree_path_new_first();
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), first, NULL, FALSE);
        gtk_tree_path_free(first);
    }
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
}

static gboolean on_main_key(GtkWidget *window, GdkEventKey *event, gpointer data) {
    (void)data;
    if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_p || event->keyval == GDK_KEY_P)) {
        open_list(GTK_WINDOW(window));
        return TRUE;
    }
    return FALSE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.m3u\n", argv[0]);
        return 2;
    }
    read_items(argv[1]);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Ctrl+P opens the list"));
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_main_key), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_ptr_array_free(items, TRUE);
    return 0;
}
