#pragma once
// The spelling dictionaries of the compose editors. The web engine reads dictionaries in its own form
// (.bdic, one file a language, named after it: "en-US.bdic"), which the build makes from the system's
// Hunspell dictionaries and puts beside the binary (build tree) or in the program's installed data
// folder (Folders::installedData). The editors' profile checks with those of the user's languages
// that have one, English when none has.

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWebEngineProfile;

namespace ostrel {

class MailLog;

class SpellingDictionaries {
public:
    // The folder the engine reads: `variable` (QTWEBENGINE_DICTIONARIES_PATH) when it is set, whether
    // or not it exists, as the engine does; else the first that exists of "qtwebengine_dictionaries"
    // beside the binary in `programFolder`, in the installed data folder for that binary, and in Qt's
    // data folder. Empty when there is none.
    static QString folder(const QString &programFolder, const QString &variable);
    // folder() of this process.
    static QString folder();
    // Points the engine at folder() when the environment has not: it looks beside the binary and in
    // Qt's data folder by itself, never in the program's installed data folder. Before the engine reads
    // it, once the application object exists.
    static void locate();

    // The languages of the dictionaries in `folder`, sorted.
    static QStringList available(const QString &folder);
    // The dictionaries for `userLanguages` (as QLocale::uiLanguages gives them, most wanted first):
    // for each, the one of that language and region, else one of that language ("de-DE" for "de" or
    // "de-AT", "en-US" for English); the English one when none of them has a dictionary; none when
    // there is no English one either.
    static QStringList choose(const QStringList &available, const QStringList &userLanguages);

    // Turns checking on in `profile` with the dictionaries of `folder` chosen for `userLanguages`, and
    // returns them; `log` names them and their folder. With none the profile does not check, and `log`
    // says that spelling cannot be checked.
    static QStringList configure(
        QWebEngineProfile &profile, const QString &folder, const QStringList &userLanguages, MailLog &log);
};

} // namespace ostrel
