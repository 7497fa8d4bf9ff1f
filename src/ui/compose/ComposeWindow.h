#pragma once
// A window that shows one compose view. Opened on its own ("compose": a draft that goes to a window
// of its own when the pool has none ready, or that leaves the reading pane) it carries Send, Attach and
// Save Draft in its tool bar; prepared by the compose window pool it starts empty and hidden, and the
// view it is given later shows the inline bar instead.

#include "compose/ComposeDraft.h"

#include <QtWidgets/QMainWindow>
#include <functional>

namespace ostrel {

class ComposeView;
class MailModel;
class Preferences;

class ComposeWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QSize defaultSize { 680, 520 };

    ComposeWindow(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);

    // Opens a window of its own for the draft, with the tool bar, and shows it.
    static ComposeWindow *open(MailModel &model, Preferences &preferences, const ComposeDraft &draft);

    // Shows the draft in a new compose view. With `onClose` the view has the inline bar and no tool
    // bar.
    void showDraft(const ComposeDraft &draft, std::function<void()> onClose = {});
    ComposeView *view() const { return m_view; }

private:
    MailModel &m_model;
    Preferences &m_preferences;
    ComposeView *m_view = nullptr;
};

} // namespace ostrel
