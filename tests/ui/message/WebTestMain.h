#pragma once
// Test classes that show message pages: the shared GL context is asked for before the application
// object, as the program's own main() does, and the page scheme is registered before any page.

#include "TestMain.h"
#include "ui/web/MessageScheme.h"

#include <QtGui/QIcon>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#define OSTREL_WEB_TEST_MAIN(TestObject)                                                                               \
    OSTREL_TEST_ENTRY(TestObject, [](int argc, char **argv) {                                                          \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        ostrel::MessageScheme::registerScheme();                                                                       \
        QApplication app(argc, argv);                                                                                  \
        /* The offscreen platform knows no icon theme; the desktop's own is used. */                                   \
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));                   \
        QIcon::setThemeName(QStringLiteral("Adwaita"));                                                                \
        TestObject test;                                                                                               \
        QTest::setMainSourcePath(__FILE__, QT_TESTCASE_BUILDDIR);                                                      \
        return QTest::qExec(&test, argc, argv);                                                                        \
    })
