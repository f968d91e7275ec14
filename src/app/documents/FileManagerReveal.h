#pragma once

#include <QString>

namespace vivevod {

// Shows a file or folder selected in the desktop's file manager: the file manager's D-Bus
// interface (org.freedesktop.FileManager1.ShowItems) when one answers, else the folder that holds
// it opened with the desktop's default handler. Reports nothing. GUI thread.
struct FileManagerReveal {
    FileManagerReveal() = delete;
    static void showItem(const QString& path);
};

}  // namespace vivevod
