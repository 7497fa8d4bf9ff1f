#include "app/CloseKey.h"

#include <QtGui/QShortcut>
#include <QtWidgets/QWidget>

namespace ostrel::CloseKey {

void install(QWidget *window)
{
    // Once: two shortcuts with one key in one window would both be ambiguous and neither would act.
    if (window->findChild<QShortcut *>(QStringLiteral("closeKey"), Qt::FindDirectChildrenOnly))
        return;
    auto *shortcut = new QShortcut(key, window);
    shortcut->setObjectName(QStringLiteral("closeKey"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

} // namespace ostrel::CloseKey
