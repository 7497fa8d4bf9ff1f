#pragma once
// The program's main window.

#include <QtWidgets/QMainWindow>

namespace ostrel {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace ostrel
