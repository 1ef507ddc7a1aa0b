// quenlo_form_target_gtk: the form of FormTarget.cpp as a GTK 4 program, so that typing is also checked
// against a second toolkit's keyboard handling. Same options (--fields N, --title TEXT, --kinds) and the same
// stdin protocol: dump, clear, quit; "ready 0" once field 1 has the keyboard focus (no window id: GTK
// runs as a native Wayland client here). Fields are multi-line text views in which Tab moves on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The state that main and the GLib callbacks share. The callbacks hold its address, so it must
// stay in place while the main loop runs; setting quit ends that loop.
struct Form {
    GtkWindow* window = nullptr;
    std::vector<GtkWidget*> fields; // GtkTextView, or a GtkEditable for the kinds other than text
    std::string pending;
    bool announced = false;
    bool quit = false;
};

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // On a pipe stdout is buffered in blocks, so without the flush the client would wait for a
    // line still held here.
    std::fflush(stdout);
}

std::string JsonString(const char* utf8) {
    std::string out = "\"";
    for (const char* p = utf8; *p; ++p) {
        // Where plain char is signed, bytes of non-ASCII characters are negative and would be
        // escaped as control characters below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string FieldText(GtkWidget* field) {
    if (GTK_IS_EDITABLE(field))
        return gtk_editable_get_text(GTK_EDITABLE(field));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // This is a new copy that has to be freed, while the text of an editable above belongs to the
    // widget.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

// The 1-based field with the keyboard focus; 0 while the window is not active.
int FocusedField(const Form& form) {
    if (!gtk_window_is_active(form.window))
        return 0;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(form.window));
    for (size_t i = 0; i < form.fields.size(); ++i) {
        // An entry gives the focus to its inner text widget, so a focused descendant counts as the
        // field itself.
        if (focus && (focus == form.fields[i] || gtk_widget_is_ancestor(focus, form.fields[i])))
            return int(i) + 1;
    }
    return 0;
}

void Dump(const Form& form) {
    std::string json = "{\"focus\":" + std::to_string(FocusedField(form)) + ",\"fields\":[";
    for (size_t i = 0; i < form.fields.size(); ++i)
        json += (i ? "," : "") + JsonString(FieldText(form.fields[i]).c_str());
    Print(json + "]}");
}

void Clear(Form& form) {
    for (GtkWidget* field : form.fields) {
        if (GTK_IS_EDITABLE(field))
            gtk_editable_set_text(GTK_EDITABLE(field), "");
        else
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "", 0);
    }
    gtk_widget_grab_focus(form.fields.front());
    gtk_window_present(form.window);
    // Says that the fields are empty and the focus was asked for; the window may not be active
    // yet, and a dump would then still report focus 0.
    Print("ok");
}

void Command(Form& form, const std::string& line) {
    if (line == "dump")
        Dump(form);
    else if (line == "clear")
        Clear(form);
    else if (line == "quit")
        form.quit = true;
    else
        Print("error unknown command " + line);
}

gboolean ReadInput(gint fd, GIOCondition, gpointer data) {
    Form& form = *static_cast<Form*>(data);
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // 0 is the end of input and a negative count a failed read; either ends the program.
    if (n <= 0) {
        form.quit = true;
        return G_SOURCE_REMOVE;
    }
    form.pending.append(buf, size_t(n));
    // One read may hold several commands or part of one: after "dump\ncle" the dump runs and "cle"
    // stays pending until its line break arrives.
    for (size_t nl; (nl = form.pending.find('\n')) != std::string::npos;) {
        std::string line = form.pending.substr(0, nl);
        form.pending.erase(0, nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        Command(form, line);
    }
    return G_SOURCE_CONTINUE;
}

// Called by a timer until field 1 has the focus in an active window, asking for the focus again on
// each failed try. Removing the timer then keeps the ready line from being printed twice.
gboolean AnnounceWhenFocused(gpointer data) {
    Form& form = *static_cast<Form*>(data);
    if (FocusedField(form) == 1) {
        Print("ready 0");
        form.announced = true;
        return G_SOURCE_REMOVE;
    }
    gtk_widget_grab_focus(form.fields.front());
    return G_SOURCE_CONTINUE;
}

// Rewrites what is typed into an entry before it lands: upper-cased, or without its letters.
void Filter(GtkEditable* editable, const char* text, int length, int* position, gpointer upper) {
    std::string kept;
    // The length is in bytes, or negative for text that ends in a null; the loop steps by whole
    // characters, so none is cut apart.
    for (const char* p = text; p < text + (length < 0 ? int(std::strlen(text)) : length); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (upper) {
            char buf[8];
            // g_unichar_to_utf8 writes up to 6 bytes without a terminating null, so the length it
            // returns is needed.
            kept.append(buf, size_t(g_unichar_to_utf8(g_unichar_toupper(c), buf)));
        } else if (!g_unichar_isalpha(c)) {
            kept.append(p, size_t(g_utf8_next_char(p) - p));
        }
    }
    // The insertion below emits insert-text again, which would call this handler without end.
    // Blocking matches both function and data, so upper must be the pointer given when connecting.
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(Filter), upper);
    gtk_editable_insert_text(editable, kept.c_str(), int(kept.size()), position);
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(Filter), upper);
    // Keeps the entry from also inserting the original text: typing "a1b2" into a noletters field
    // leaves just the "12" inserted above.
    g_signal_stop_emission_by_name(editable, "insert-text");
}

GtkWidget* MakeField(const std::string& kind) {
    if (kind.empty() || kind == "text") {
        GtkWidget* field = gtk_text_view_new();
        gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(field), FALSE);
        gtk_widget_set_size_request(field, -1, 40);
        return field;
    }
    if (kind == "password")
        return gtk_password_entry_new();
    GtkWidget* field = gtk_entry_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_PROPERTY_LABEL, kind.c_str(), -1);
    if (kind == "max5")
        gtk_entry_set_max_length(GTK_ENTRY(field), 5);
    // An entry's text goes through its inner GtkText, whose insert-text comes first.
    GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(field));
    // The handler's data selects its mode: non-null upper-cases, null drops letters.
    if (kind == "upper")
        g_signal_connect(text, "insert-text", G_CALLBACK(Filter), GINT_TO_POINTER(1));
    else if (kind == "noletters")
        g_signal_connect(text, "insert-text", G_CALLBACK(Filter), nullptr);
    return field;
}

// Keeps empty parts so that kinds stay at their positions: "upper,,max5" gives three parts, and
// field 2 becomes a plain text view.
std::vector<std::string> Split(const char* list) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = list; *p; ++p) {
        if (*p == ',') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    parts.push_back(part);
    return parts;
}

void Build(Form& form, int fieldCount, const char* title, const std::vector<std::string>& kinds) {
    form.window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(form.window, title);
    gtk_window_set_default_size(form.window, 420, 60 * fieldCount);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    for (int i = 0; i < fieldCount; ++i) {
        // Fields beyond the end of the list get the empty kind, a text view.
        GtkWidget* field = MakeField(size_t(i) < kinds.size() ? kinds[size_t(i)] : std::string());
        char name[32];
        std::snprintf(name, sizeof name, "field%d", i + 1);
        gtk_widget_set_name(field, name);
        gtk_box_append(GTK_BOX(box), field);
        form.fields.push_back(field);
    }
    gtk_window_set_child(form.window, box);
    // Swapped, so the handler receives the form as its first argument instead of the window. FALSE
    // lets GTK go on to close the window.
    g_signal_connect_swapped(form.window, "close-request", G_CALLBACK(+[](Form* f) {
                                 f->quit = true;
                                 return FALSE;
                             }),
                             &form);
}

} // namespace

int main(int argc, char** argv) {
    int fieldCount = 6;
    const char* title = "Form target";
    std::vector<std::string> kinds;
    // Options are read as name and value pairs: an unknown pair is skipped, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--fields") == 0)
            fieldCount = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--title") == 0)
            title = argv[i + 1];
        else if (std::strcmp(argv[i], "--kinds") == 0)
            kinds = Split(argv[i + 1]);
    }
    gtk_init();
    Form form;
    Build(form, fieldCount, title, kinds);
    gtk_window_present(form.window);
    g_timeout_add(20, AnnounceWhenFocused, &form);
    // The hang-up condition also wakes ReadInput when the other end closes, and its read then
    // finds the end of input.
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP), ReadInput, &form);
    // Each pass sleeps until a source is ready, and quit is checked between passes, so commands
    // that came in the same read as quit are still carried out.
    while (!form.quit)
        g_main_context_iteration(nullptr, TRUE);
    return 0;
}
