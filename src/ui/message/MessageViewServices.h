#pragma once
// What the message view asks of the desktop: opening links and files, listing and launching the
// applications for a file, revealing files in the file manager, the file choosers and the clipboard.
// One set for the process (shared()); tests put recorders in its place.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <optional>

namespace ostrel {

// An application that can open a kind of file, as the desktop lists it.
struct DesktopApplication {
    QString id; // the desktop entry's id, e.g. "org.gnome.Evince.desktop"
    QString name; // what the menu shows
    friend bool operator==(const DesktopApplication &, const DesktopApplication &) = default;
};

struct MessageViewServices {
    // A link the user activated in a message: mailto: links go to the program's own link queue,
    // others to the desktop's handler for their scheme. Links of schemes that could open local
    // content (file:, data:, javascript:, the message page's own) are dropped.
    std::function<void(const QUrl &)> openLink;
    // Opens a local file with its default application; false when none took it.
    std::function<bool(const QString &path)> openFile;
    // The applications the desktop offers for a file of this name (by its extension).
    std::function<QList<DesktopApplication>(const QString &fileName)> applications;
    // Opens a local file with the given application; the outcome is not reported.
    std::function<void(const QString &path, const DesktopApplication &application)> openWith;
    // Shows the files selected in the file manager.
    std::function<void(const QList<QString> &paths)> reveal;
    // Save and folder choosers (modal); none when cancelled.
    std::function<std::optional<QString>(const QString &name, const QString &folder, const QString &message)>
        chooseSaveFile;
    std::function<std::optional<QString>(const QString &folder, const QString &prompt, const QString &message)>
        chooseFolder;
    // Puts plain text on the clipboard, replacing what was there.
    std::function<void(const QString &text)> copyText;

    // The desktop's own implementations.
    static MessageViewServices desktop();
    // The set the views use; the desktop's unless a test replaced it.
    static MessageViewServices &shared();
};

} // namespace ostrel
