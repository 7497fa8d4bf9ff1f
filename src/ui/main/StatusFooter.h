#pragma once
// The line at the bottom of the sidebar: a dot or spinner and what the mail connection is doing, with
// each account's push state as its help tag.

#include <QtWidgets/QWidget>

namespace ostrel {

class BusyIndicator;
class ElidedLabel;
class MailModel;

class StatusFooter : public QWidget {
    Q_OBJECT
public:
    explicit StatusFooter(MailModel &model, QWidget *parent = nullptr);
    QString text() const;
    const ElidedLabel *label() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    MailModel &m_model;
    QWidget *m_dot = nullptr;
    BusyIndicator *m_spinner = nullptr;
    ElidedLabel *m_text = nullptr;
};

} // namespace ostrel
