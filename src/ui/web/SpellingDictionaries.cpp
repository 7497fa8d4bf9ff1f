/*
 * Turns a folder of .bdic files into the spell checking setup of a web engine profile. The folder
 * comes from the environment variable or a short list of places, the file names in it become
 * language codes, and the user's languages are matched against those codes. locate() has to run
 * before the engine reads the variable, while configure() works later on a profile that already
 * exists. No function keeps state of its own between calls.
 */
#include "ui/web/SpellingDictionaries.h"

#include "core/MailLog.h"
#include "platform/DesktopLaunch.h"
#include "platform/Folders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <algorithm>

namespace ostrel {

namespace {

const char *const dictionariesVariable = "QTWEBENGINE_DICTIONARIES_PATH";
constexpr QLatin1String dictionariesFolderName("qtwebengine_dictionaries");

QString languageOf(const QString &code)
{
    // Splits at hyphens only, which is why choose() replaces underscores first: "de-AT" gives
    // "de", and a code without a region comes back whole, in lower case.
    return code.section(QLatin1Char('-'), 0, 0).toLower();
}

// The dictionary of a language when a user names the language alone, or a region none is made for:
// the language's own region first ("de-DE", "fr-FR"), the United States for English, else the first.
QString dictionaryOfLanguage(const QStringList &available, const QString &language)
{
    QStringList candidates;
    for (const QString &code : available) {
        if (languageOf(code) == language)
            candidates << code;
    }
    if (candidates.isEmpty())
        return {};
    // "de" gives "de-de", which matches "de-DE" because case is ignored. "sv" gives "sv-sv", which
    // no region matches, so the first candidate is taken: "sv-FI" before "sv-SE" in a sorted list.
    const QString home = language == QLatin1String("en") ? QStringLiteral("en-us") : language + u'-' + language;
    for (const QString &code : std::as_const(candidates)) {
        if (code.compare(home, Qt::CaseInsensitive) == 0)
            return code;
    }
    return candidates.first();
}

} // namespace

QString SpellingDictionaries::folder(const QString &programFolder, const QString &variable)
{
    if (!variable.isEmpty())
        return variable;
    for (const QString &candidate : { programFolder + u'/' + dictionariesFolderName,
             Folders::installedData(programFolder) + u'/' + dictionariesFolderName,
             QLibraryInfo::path(QLibraryInfo::DataPath) + u'/' + dictionariesFolderName }) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString SpellingDictionaries::folder()
{
    return folder(QCoreApplication::applicationDirPath(), qEnvironmentVariable(dictionariesVariable));
}

void SpellingDictionaries::locate()
{
    if (qEnvironmentVariableIsSet(dictionariesVariable))
        return;
    const QString found = folder();
    // With nothing found the variable stays unset, which leaves the engine to its own search.
    if (!found.isEmpty())
        DesktopLaunch::setOwnVariable(dictionariesVariable, QFile::encodeName(found));
}

QStringList SpellingDictionaries::available(const QString &folder)
{
    // QDir takes an empty path as the current directory, so without this check stray files there
    // could be listed.
    if (folder.isEmpty())
        return {};
    QStringList languages;
    const QFileInfoList files
        = QDir(folder).entryInfoList({ QStringLiteral("*.bdic") }, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files)
        languages << file.completeBaseName();
    return languages;
}

QStringList SpellingDictionaries::choose(const QStringList &available, const QStringList &userLanguages)
{
    QStringList chosen;
    const auto add = [&](const QString &code) {
        // Two wanted languages can lead to one dictionary: "de-DE" and "de-AT" both give "de-DE"
        // when that is the only German one. The first mention sets its place in the order.
        if (!code.isEmpty() && !chosen.contains(code))
            chosen << code;
    };
    for (QString wanted : userLanguages) {
        wanted.replace(u'_', u'-');
        const auto exact = std::find_if(available.cbegin(), available.cend(),
            [&](const QString &code) { return code.compare(wanted, Qt::CaseInsensitive) == 0; });
        // Adds the code as the file name spells it, not as the user's setting does: "en_us" yields
        // "en-US".
        add(exact != available.cend() ? *exact : dictionaryOfLanguage(available, languageOf(wanted)));
    }
    if (chosen.isEmpty())
        add(dictionaryOfLanguage(available, QStringLiteral("en")));
    return chosen;
}

QStringList SpellingDictionaries::configure(
    QWebEngineProfile &profile, const QString &folder, const QStringList &userLanguages, MailLog &log)
{
    const QStringList languages = choose(available(folder), userLanguages);
    if (languages.isEmpty()) {
        profile.setSpellCheckEnabled(false);
        log.write(QStringLiteral("compose"),
            QStringLiteral("spelling cannot be checked: no dictionary for ") + userLanguages.join(QStringLiteral(", "))
                + QStringLiteral(" or English in ")
                + (folder.isEmpty() ? QStringLiteral("any dictionary folder") : folder));
        return languages;
    }
    profile.setSpellCheckLanguages(languages);
    profile.setSpellCheckEnabled(true);
    log.write(QStringLiteral("compose"),
        QStringLiteral("spelling is checked in ") + languages.join(QStringLiteral(", "))
            + QStringLiteral(" with the dictionaries in ") + folder);
    return languages;
}

} // namespace ostrel
