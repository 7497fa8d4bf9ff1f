#pragma once
// Keeps one compose window built ahead of time and hidden. Presenting a draft fills that window, shows
// it where the user last left a compose window ("composing.windowFrame") and builds the next hidden one
// right after. Every presented window records its frame as it moves, is resized and closes.

#include "compose/ComposeDraft.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>

class QWidget;

namespace ostrel {

class ComposeWindow;
class MailModel;
class Preferences;

class ComposeWindowPool : public QObject {
    Q_OBJECT
public:
    static ComposeWindowPool &shared();
    explicit ComposeWindowPool(QObject *parent = nullptr);
    ~ComposeWindowPool() override;

    // Remembers the model and preferences and makes sure one hidden window is ready.
    void prepare(MailModel &model, Preferences &preferences);
    // The same once `window`'s first frame is on screen and its start has settled (a compose window
    // and its editor page are no part of it); a draft presented before then makes the window at once.
    void prepareAfter(QWidget *window, MailModel &model, Preferences &preferences);
    // Shows the draft in the ready window; false, with nothing changed, when none is ready (before the
    // first prepare, or between a presentation and the preparation that follows it).
    bool present(const ComposeDraft &draft);

    ComposeWindow *preparedWindow() const;
    // Presented windows still open.
    int liveWindows() const { return int(m_live.size()); }

    // A frame in the stored text form "{{x, y}, {width, height}}", and back (none when unreadable).
    static QString frameText(const QRect &frame);
    static std::optional<QRect> frame(const QString &text);

private:
    class WindowMinder;
    void recordFrame(const QRect &frame);
    void closed(WindowMinder *minder);

    QPointer<ComposeWindow> m_window;
    WindowMinder *m_minder = nullptr;
    QPointer<MailModel> m_model;
    QPointer<Preferences> m_preferences;
    QList<WindowMinder *> m_live;
    // A preparation waits for a window's first frame.
    bool m_deferred = false;
};

} // namespace ostrel
