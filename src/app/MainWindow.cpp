/*
 * Gives the main window its title and starting size, 1100 by 700.
 */
#include "app/MainWindow.h"

namespace ostrel {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Ostrel"));
    resize(1100, 700);
}

} // namespace ostrel
