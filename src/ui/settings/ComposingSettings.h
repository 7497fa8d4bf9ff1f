#pragma once
// The Composing tab: format, spelling, self copy, where drafts open, the default sending account,
// undo send, attachment warning, address suggestions and quoting.

#include "ui/settings/ComposingSettingsPresenter.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;

namespace ostrel {

class ComposingSettings : public QWidget {
    Q_OBJECT
public:
    ComposingSettings(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);

private:
    void refresh();

    MailModel &m_model;
    Preferences &m_preferences;
    ComposingSettingsPresenter m_presenter;
    QComboBox *m_format;
    QComboBox *m_spelling;
    QComboBox *m_selfCopy;
    QCheckBox *m_inMainWindow;
    QComboBox *m_sendAccount;
    QComboBox *m_undoDelay;
    QCheckBox *m_warnAttachments;
    QCheckBox *m_complete;
    QCheckBox *m_quote;
    QCheckBox *m_signatureAbove;
};

} // namespace ostrel
