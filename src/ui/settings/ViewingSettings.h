#pragma once
// The Viewing tab: preview lines, discard destination, row looks, grouping and read marking.

#include "ui/settings/ViewingSettingsPresenter.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;

namespace ostrel {

class ViewingSettings : public QWidget {
    Q_OBJECT
public:
    ViewingSettings(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);

private:
    void refresh();

    Preferences &m_preferences;
    ViewingSettingsPresenter m_presenter;
    QComboBox *m_preview;
    QComboBox *m_discard;
    QCheckBox *m_autoAdvance;
    QCheckBox *m_bold;
    QCheckBox *m_photos;
    QCheckBox *m_smart;
    QCheckBox *m_byDate;
    QCheckBox *m_everywhere;
    QCheckBox *m_threads;
    QCheckBox *m_newestTop;
    QComboBox *m_markRead;
};

} // namespace ostrel
