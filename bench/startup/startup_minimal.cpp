// The start-up benchmark's baseline: a window with a 60-row QListView, under the program's probe.
#include "app/StartupProbe.h"

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMainWindow>

// Marks main's start, fills a string model, shows it in a window and runs the event loop.
int main(int argc, char **argv)
{
    // Precedes QApplication, so its construction falls after the mark.
    ostrel::StartupProbe::markMain();
    QApplication application(argc, argv);
    ostrel::StartupProbe::install();
    QStringList rows;
    for (int row = 0; row < 60; ++row)
        rows << QStringLiteral("Sender %1 — Quarterly report number %1 and some words").arg(row);
    // The view doesn't own its model; declared before the window, it is destroyed after it.
    QStringListModel model(rows);
    QMainWindow window;
    auto *list = new QListView(&window);
    list->setModel(&model);
    window.setCentralWidget(list);
    window.resize(1180, 760);
    window.show();
    return application.exec();
}
