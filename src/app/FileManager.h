#pragma once
// Showing a file in the desktop's file manager, selected in its folder.

#include <QtCore/QUrl>

namespace ostrel {

class FileManager {
public:
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show the file
    // selected; without one, opens the folder that holds it. False when neither worked.
    static bool reveal(const QUrl &file);
};

} // namespace ostrel
