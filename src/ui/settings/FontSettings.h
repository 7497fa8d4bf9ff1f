#pragma once
// The Fonts & Colors tab: the message list's size, the compose font and size, the quote colour.

#include <QtWidgets/QWidget>

class QComboBox;

namespace ostrel {

class Preferences;

class FontSettings : public QWidget {
    Q_OBJECT
public:
    explicit FontSettings(Preferences &preferences, QWidget *parent = nullptr);

private:
    void refresh();

    Preferences &m_preferences;
    QComboBox *m_listSize;
    QComboBox *m_family;
    QComboBox *m_composeSize;
    QComboBox *m_colour;
};

} // namespace ostrel
