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
    // The installed program's own data (spelling dictionaries, sounds) for an executable in
    // `programFolder`: where `cmake --install` puts it, as configured (CMAKE_INSTALL_DATADIR).
    static QString installedData(const QString &programFolder);

    // What the program keeps is readable by its user alone: every folder it makes is 0700, every
    // file 0600. Links are never followed, and nothing of another user is touched.

    // Creates `path` and its missing parents (each new one 0700) and makes `path` itself 0700. False
    // when `path` is not afterwards a folder of this user with that mode.
    static bool makePrivateFolder(const QString &path);
    // Creates the missing folders of `path`, each 0700, and leaves the existing ones as they are: for
    // a place the program shares with others, such as the settings folder.
    static bool makeFolders(const QString &path);
    // Makes the file at `path` 0600, creating it empty when there is none. False when it is not
    // afterwards a regular file of this user with that mode.
    static bool makePrivateFile(const QString &path);
    // `path` and everything under it: folders 0700, files 0600.
    static void makePrivateTree(const QString &path);
    // The program's folders under the data, state and cache folders, and its settings files, with all
    // they hold; run at every start, so that what an earlier version left readable becomes private.
    static void tightenProgramFiles();

    // Points every folder above at subfolders of `root` (data, state, cache, config, downloads);
    // an empty root returns to the real folders.
    static void setTestRoot(const QString &root);
};

} // namespace ostrel
