/*
 * Gets the factories for the web views from a separate module, or from a linked entry point, and
 * passes calls on to them. The makers and the engine calls all go through load(), which does its
 * work once: success leaves the factories in the shared state, failure leaves the error and is
 * final. useLinked() therefore has to come before the first load().
 */
#include "ui/message/WebComponents.h"

#include "core/MailLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLibrary>

namespace ostrel {

namespace {

struct Loaded {
    WebComponents::Entry linked = nullptr;
    const WebComponentFactories *factories = nullptr;
    bool tried = false;
    QString error;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

} // namespace

QStringList WebComponents::candidates(const QString &programFolder)
{
    const QDir folder(programFolder);
    // A relative module path is taken from the program's folder, and cleanPath() folds any ".." in
    // the installed one.
    return { folder.filePath(QStringLiteral(OSTREL_WEB_MODULE)),
        QDir::cleanPath(folder.filePath(QStringLiteral(OSTREL_WEB_MODULE_INSTALLED))) };
}

void WebComponents::useLinked(Entry entry)
{
    loaded().linked = entry;
}

bool WebComponents::load()
{
    Loaded &state = loaded();
    if (state.factories)
        return true;
    if (state.tried)
        return false;
    // Set before the attempt, so a failure is not repeated or logged again by each later view;
    // load() then just returns false.
    state.tried = true;
    Entry entry = state.linked;
    QStringList failures;
    if (!entry) {
        // Kept loaded for the life of the process: the engine cannot be unloaded.
        for (const QString &path : candidates(QCoreApplication::applicationDirPath())) {
            if (!QFile::exists(path)) {
                failures << path + QStringLiteral(": not found");
                continue;
            }
            QLibrary module(path);
            module.setLoadHints(QLibrary::PreventUnloadHint);
            // resolve() loads the library itself, so a module that does not load and one without
            // the entry point both end up in the failures.
            entry = reinterpret_cast<Entry>(module.resolve(entryName));
            if (entry)
                break;
            failures << module.errorString();
        }
    }
    // An entry point may still give null, which counts as a failure too. With a linked entry the
    // list is empty then, and the message says "no factories".
    if (entry)
        state.factories = entry();
    if (state.factories)
        return true;
    state.error = QStringLiteral("The web view could not be loaded (%1).")
                      .arg(failures.isEmpty() ? QStringLiteral("no factories") : failures.join(QStringLiteral("; ")));
    MailLog::shared().write(QStringLiteral("web"), state.error);
    qWarning("ostrel: %s", qPrintable(state.error));
    return false;
}

bool WebComponents::isLoaded()
{
    return loaded().factories != nullptr;
}

bool WebComponents::loadsFromDisk()
{
    const Loaded &state = loaded();
    return !state.factories && !state.linked && !state.tried;
}

QString WebComponents::error()
{
    return loaded().error;
}

MessageBodyView *WebComponents::makeMessageView(QWidget *parent)
{
    // load() returning true means the factories are set, so they are used unchecked here and in
    // the calls below.
    return load() ? loaded().factories->messageView(parent) : nullptr;
}

ComposeEditor *WebComponents::makeComposeEditor(
    RichTextController &controller, const QString &html, const ComposeEditorOptions &options, QWidget *parent)
{
    return load() ? loaded().factories->composeEditor(controller, html, options, parent) : nullptr;
}

void WebComponents::startEngine()
{
    if (load())
        loaded().factories->startEngine();
}

void WebComponents::warmUpEditor()
{
    if (load())
        loaded().factories->warmUpEditor();
}

} // namespace ostrel
