#pragma once
// main() for test programs that show message pages: the page scheme is registered before the
// application object, as the program's own main() does.

#include "ui/message/MessageScheme.h"

#include <QtGui/QIcon>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#define OSTREL_WEB_TEST_MAIN(TestObject)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        ostrel::MessageScheme::registerScheme();                                                                       \
        QApplication app(argc, argv);                                                                                  \
        /* The offscreen platform knows no icon theme; the desktop\'s own is used. */                                  \
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));                   \
        QIcon::setThemeName(QStringLiteral("Adwaita"));                                                                \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
