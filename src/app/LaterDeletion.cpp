/*
 * Detaches widgets from layout and parent at once but leaves their destruction to the event loop,
 * so a widget's own signal handler can finish first.
 */
#include "app/LaterDeletion.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

namespace ostrel::LaterDeletion {

void remove(QWidget *widget)
{
    if (!widget)
        return;
    if (QWidget *parent = widget->parentWidget())
        if (QLayout *layout = parent->layout())
            layout->removeWidget(widget);
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear(QLayout *layout)
{
    // takeAt() hands over ownership of the item and moves the rest down, so index 0 is right until
    // it returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            clear(inner);
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A nested layout belongs to the item; its widgets are taken out above.
        delete item;
    }
}

} // namespace ostrel::LaterDeletion
