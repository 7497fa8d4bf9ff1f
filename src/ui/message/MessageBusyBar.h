#pragma once
// The small indeterminate progress bar the message view shows while it waits, centred in a widget of
// its own (or bare, for a row).

class QProgressBar;
class QWidget;

namespace ostrel {

class MessageBusyBar {
public:
    // A bar of the given size, moving without end.
    static QProgressBar *bar(QWidget *parent, int width = 80, int height = 6);
    // The bar centred in a widget that fills the space it is given.
    static QWidget *centred(QWidget *parent);
};

} // namespace ostrel
