/*
 * Shows a message's header section as a strip that is only as tall as its content. The constructor
 * stacks pages for text, failure and waiting under a title row with Copy, then connects a
 * RawSourcePresenter and starts it. Each change the presenter reports leads to refresh(), which
 * picks the page and sets the height of the stack again.
 */
#include "ui/message/RawHeadersPanel.h"

#include "app/PlainText.h"
#include "ui/message/RawSourcePresenter.h"
#include "ui/message/SelectableText.h"

#include "ui/message/MessageBusyBar.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RawHeadersPanel::RawHeadersPanel(MailModel &model, const MessageRef &ref, QWidget *parent)
    : QFrame(parent)
    , m_presenter(new RawSourcePresenter(model, RawSourcePresenter::Part::headers, this))
{
    // A plain child widget lets its parent's background show through; filling is what makes the
    // Base colour appear.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new QHBoxLayout;
    title->setContentsMargins(18, 8, 18, 4);
    title->setSpacing(8);
    auto *label = new QLabel(RawSourcePresenter::panelTitle(), this);
    QFont small = font();
    small.setPointSizeF(9.25);
    small.setWeight(QFont::Medium);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    title->addWidget(label);
    title->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setText(QStringLiteral("Copy"));
    m_copy->setAutoRaise(true);
    m_copy->setStyleSheet(QStringLiteral("QToolButton { border: none; color: palette(link); }"));
    connect(m_copy, &QToolButton::clicked, this, [this] { m_presenter->copy(); });
    title->addWidget(m_copy);
    column->addLayout(title);

    m_body = new QStackedWidget(this);
    m_text = new SelectableText(m_body);
    m_failure = PlainText::label(QString(), m_body);
    m_failure->setWordWrap(true);
    m_failure->setForegroundRole(QPalette::PlaceholderText);
    m_failure->setContentsMargins(18, 0, 18, 8);
    m_failure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *spinner = MessageBusyBar::bar(m_body, 120);
    auto *spinnerBox = new QWidget(m_body);
    auto *spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(18, 0, 18, 8);
    spinnerLayout->addWidget(spinner);
    spinnerLayout->addStretch(1);
    // The order of these three calls matters: refresh() reaches the busy page by its index, 2.
    m_body->addWidget(m_text);
    m_body->addWidget(m_failure);
    m_body->addWidget(spinnerBox);
    m_body->setMaximumHeight(220);
    column->addWidget(m_body);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    // Every widget that refresh() touches must be made before this, as load() emits changed()
    // while it is still running.
    connect(m_presenter, &RawSourcePresenter::changed, this, &RawHeadersPanel::refresh);
    m_presenter->load(ref);
    refresh();
}

void RawHeadersPanel::refresh()
{
    m_copy->setVisible(m_presenter->text().has_value());
    if (const std::optional<QString> &text = m_presenter->text()) {
        m_text->setText(*text);
        const int lines = int(text->count(QLatin1Char('\n'))) + 1;
        // With a line spacing of 16, five lines give 5 * 16 + 28 = 108 pixels, and from twelve
        // lines on the height stays at 220. setFixedHeight() replaces the maximum set in the
        // constructor, so the limit has to be repeated here. A final line break counts as one more
        // line.
        m_body->setFixedHeight(std::min(220, lines * m_text->fontMetrics().lineSpacing() + 28));
        m_body->setCurrentWidget(m_text);
    } else if (const std::optional<QString> &failure = m_presenter->failure()) {
        m_failure->setText(*failure);
        m_body->setFixedHeight(m_failure->sizeHint().height());
        m_body->setCurrentWidget(m_failure);
    } else {
        // Keeps the strip low while waiting, so that it grows once the headers arrive.
        m_body->setFixedHeight(20);
        m_body->setCurrentIndex(2);
    }
}

} // namespace ostrel
