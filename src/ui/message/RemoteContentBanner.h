#pragma once
// The strip over a message whose remote content is blocked: "Always Load" and "Load Remote Content".

#include <QtWidgets/QFrame>
#include <functional>

class QLabel;
class QPushButton;

namespace ostrel {

class RemoteContentBanner : public QFrame {
    Q_OBJECT
public:
    RemoteContentBanner(std::function<void()> onLoad, std::function<void()> onAlwaysLoad, QWidget *parent = nullptr);
    QPushButton *loadButton() const { return m_load; }
    QPushButton *alwaysLoadButton() const { return m_always; }
    QLabel *textLabel() const { return m_text; }
    QLabel *iconLabel() const { return m_eye; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // The symbol in the secondary text colour of the current palette.
    void paintIcon();

    QLabel *m_eye = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_load;
    QPushButton *m_always;
};

} // namespace ostrel
