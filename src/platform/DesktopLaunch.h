#pragma once
// Other programs the user meets through Ostrel (the browser for a link, a file's viewer, a settings
// panel) start in the user's own environment. The program sets a few variables for itself (how it
// draws without a graphics device, the web engine's sandbox and dictionaries, the sound back end):
// its own process and the web engine's helper processes keep them, what it launches does not.

#include <QtCore/QByteArray>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>

namespace ostrel::DesktopLaunch {

// Sets `name` to `value` in this process; the value the user gave (or that there was none) is what
// launched programs get. Any thread.
void setOwnVariable(const char *name, const QByteArray &value);
// The environment as the user gave it: this process's, with every variable of setOwnVariable as the
// user had it.
QProcessEnvironment userEnvironment();

// Starts `program` with `arguments`, detached, in the user's environment; false when it did not start.
bool start(const QString &program, const QStringList &arguments);
// Opens a link or a local file with the desktop's choice of application (xdg-open); without xdg-open,
// a link opens in the browser named by DEFAULT_BROWSER or BROWSER. Each of those holds commands
// separated by colons, tried in turn until one starts; "%s" in a command stands for the address, which
// otherwise comes last, and "%%" for a percent sign. False when nothing could be started.
bool open(const QUrl &url);

// Takes what would start: the program (found on the user's PATH) and its arguments; answers whether it
// started.
using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
// Every launch from now on, by start() and by open(), goes to `launcher` in place of a new process;
// none: processes start again. For a run of the program that must start no program of the machine.
void setLauncher(Launcher launcher);

} // namespace ostrel::DesktopLaunch
