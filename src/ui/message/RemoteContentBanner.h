#pragma once
// The strip over a message whose remote content is blocked: "Always Load" and "Load Remote Content".

#include <QtWidgets/QFrame>
#include <functional>

class QPushButton;

namespace ostrel {

class RemoteContentBanner : public QFrame {
    Q_OBJECT
public:
    RemoteContentBanner(std::function<void()> onLoad, std::function<void()> onAlwaysLoad, QWidget *parent = nullptr);
    QPushButton *loadButton() const { return m_load; }
    QPushButton *alwaysLoadButton() const { return m_always; }

private:
    QPushButton *m_load;
    QPushButton *m_always;
};

} // namespace ostrel
