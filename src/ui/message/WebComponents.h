#pragma once
// The parts of the program that show web pages (message bodies, the compose editor) and the web engine
// under them are built into a module of their own, loaded after the main window's first frame: the
// executable does not link the engine, whose libraries would cost the dynamic loader a good part of the
// start-up. This is where the program gets those parts. The module is loaded on first use, or ahead of
// need by load(); it is looked for beside the executable, then where it is installed (both from the
// executable's own folder). When it cannot be loaded, the makers return null, the log says why once,
// and the window in question shows error().
//
// Test programs link the web parts directly and hand their entry point to useLinked() instead.

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace ostrel {

class ComposeEditor;
struct ComposeEditorOptions;
class MessageBodyView;
class RichTextController;

// What the module's entry point gives.
struct WebComponentFactories {
    MessageBodyView *(*messageView)(QWidget *parent);
    ComposeEditor *(*composeEditor)(
        RichTextController &controller, const QString &html, const ComposeEditorOptions &options, QWidget *parent);
    // Starts the engine with the editors' profile (the longest part of a first page).
    void (*startEngine)();
    // Loads an empty editor page ahead, for the next compose window.
    void (*warmUpEditor)();
};

class WebComponents {
public:
    // The module's entry point, extern "C" under entryName: readies the engine's side (the message
    // scheme) on its first call, then gives the factories.
    using Entry = const WebComponentFactories *(*)();
    static constexpr const char *entryName = "ostrel_web_components";

    // Loads the module unless it is loaded or linked. False when it cannot be had.
    static bool load();
    static bool isLoaded();
    // Whether the module is still to be loaded from disk (not loaded, not linked, not failed): work
    // of its own for a turn of the event loop.
    static bool loadsFromDisk();
    // Why the module could not be loaded, as the user is told it; empty until a load failed.
    static QString error();

    // Null when the module cannot be loaded.
    static MessageBodyView *makeMessageView(QWidget *parent);
    static ComposeEditor *makeComposeEditor(
        RichTextController &controller, const QString &html, const ComposeEditorOptions &options, QWidget *parent);
    // Nothing when the module cannot be loaded.
    static void startEngine();
    static void warmUpEditor();

    // Where the module is looked for, in order, for an executable in `programFolder`.
    static QStringList candidates(const QString &programFolder);
    // For programs that link the web parts: `entry` serves in place of the module's.
    static void useLinked(Entry entry);
};

} // namespace ostrel
