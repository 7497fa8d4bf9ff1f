#pragma once
// The Privacy tab: remote content in messages and senders' brand logos, two switches written at once.

#include <QtWidgets/QWidget>

class QCheckBox;

namespace ostrel {

class Preferences;

class PrivacySettings : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySettings(Preferences &preferences, QWidget *parent = nullptr);

private:
    void refresh();

    Preferences &m_preferences;
    QCheckBox *m_remote;
    QCheckBox *m_logos;
};

} // namespace ostrel
