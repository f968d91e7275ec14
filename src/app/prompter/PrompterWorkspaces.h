#pragma once

class QWidget;

namespace vivevod {

// Keeps a floating prompter on every workspace of the desktop. Under X11 (and XWayland) the
// window asks the window manager for all desktops (_NET_WM_DESKTOP 0xFFFFFFFF) and for the
// sticky state, both as the window's own property before it is mapped and as requests to the
// root window for a manager that already manages it. Elsewhere (Wayland, offscreen) nothing
// happens: the panel stays on the workspace it was opened on.
struct PrompterWorkspaces {
    PrompterWorkspaces() = delete;

    // Answers whether the request could be made (an X11 display).
    static bool joinAll(QWidget* window);
    // The all-desktops value of _NET_WM_DESKTOP.
    static constexpr unsigned allDesktops = 0xFFFFFFFFu;
};

}  // namespace vivevod
