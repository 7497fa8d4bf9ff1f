#pragma once
// Where the program keeps its files on Linux: the XDG base folders and the user's Downloads folder.
// Tests point every folder below one root of their own.

#include <QtCore/QString>

namespace ostrel {

class Folders {
public:
    // Application data ($XDG_DATA_HOME, default ~/.local/share); callers add "Ostrel".
    static QString applicationSupport();
    // Logs ($XDG_STATE_HOME, default ~/.local/state); callers add "Ostrel".
    static QString logs();
    // Caches ($XDG_CACHE_HOME, default ~/.cache).
    static QString caches();
    // Settings files ($XDG_CONFIG_HOME, default ~/.config).
    static QString config();
    // The XDG user folder DOWNLOAD, else ~/Downloads.
    static QString downloads();
    // A folder of the program's own, mode 0700, created on demand under the cache folder; never a
    // shared /tmp path. Empty when it cannot be created.
    static QString privateTemporary();

    // Points every folder above at subfolders of `root` (data, state, cache, config, downloads);
    // an empty root returns to the real folders.
    static void setTestRoot(const QString &root);
};

} // namespace ostrel
