#pragma once
// The line at the bottom of the sidebar: a dot or spinner and what the mail connection is doing, with
// each account's push state as its help tag.

#include <QtWidgets/QWidget>

class QLabel;

namespace ostrel {

class BusyIndicator;
class MailModel;

class StatusFooter : public QWidget {
    Q_OBJECT
public:
    explicit StatusFooter(MailModel &model, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    MailModel &m_model;
    QWidget *m_dot = nullptr;
    BusyIndicator *m_spinner = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace ostrel
