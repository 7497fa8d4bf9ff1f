/*
 * Makes a progress bar without text for waits of unknown length, alone or centred in a box.
 */
#include "ui/message/MessageBusyBar.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>

namespace ostrel {

QProgressBar *MessageBusyBar::bar(QWidget *parent, int width, int height)
{
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of zero puts a QProgressBar in its busy state.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, height);
    return bar;
}

QWidget *MessageBusyBar::centred(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->addWidget(bar(box), 0, Qt::AlignCenter);
    return box;
}

} // namespace ostrel
