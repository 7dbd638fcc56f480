// The working environment as the process sees it: shell, desktop, window
// manager and terminal from the environment. The terminal font has no
// source here and stays unknown.
#include <string.h>

#include "readers.h"
#include "records.h"

void tl_impl_shell(tl_shell_info* out) {
    tl_preset_shell(out);
    const char* shell = tl_env_or("SHELL", nullptr);
    if (shell) {
        tl_copy(out->path, sizeof out->path, shell);
        const char* slash = strrchr(shell, '/');
        tl_copy(out->name, sizeof out->name, slash ? slash + 1 : shell);
    } else if (const char* base = tl_env_or("SHELL_BASENAME", nullptr)) {
        tl_copy(out->name, sizeof out->name, base);
    }
}

// "GNOME:GNOME-Classic": only the first name of the list.
void tl_impl_de(tl_desktop_info* out) {
    tl_preset_desktop(out);
    tl_copy(out->name, sizeof out->name, tl_env_or("XDG_CURRENT_DESKTOP", ""));
    char* colon = strchr(out->name, ':');
    if (colon)
        *colon = '\0';
}

void tl_impl_wm(tl_desktop_info* out) {
    tl_impl_de(out);
}

// "xterm-256color" is the terminal type xterm; TERM_PROGRAM names the
// program itself and is taken whole.
void tl_impl_terminal(tl_terminal_info* out) {
    tl_preset_terminal(out);
    if (const char* program = tl_env_or("TERM_PROGRAM", nullptr)) {
        tl_copy(out->name, sizeof out->name, program);
    } else if (const char* term = tl_env_or("TERM", nullptr)) {
        tl_copy(out->name, sizeof out->name, term);
        char* dash = strchr(out->name, '-');
        if (dash)
            *dash = '\0';
    }
}

void tl_impl_terminal_font(tl_terminal_font_info* out) {
    tl_preset_terminal_font(out);
}
