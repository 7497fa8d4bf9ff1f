/*
 * Mirrors the model's pending message in a bar that starts hidden. follow() connects to the model
 * and picks up the current state; from there setPending() stores a copy of the message and starts
 * the timer, and tick() works out the seconds and rewrites the label. The Undo button only calls
 * the model; the banner goes away when the model reports that pendingSend is empty.
 */
#include "ui/main/UndoSendBanner.h"

#include "ui/main/BusyIndicator.h"
#include "ui/main/UndoSendCountdown.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace ostrel {

UndoSendBanner::UndoSendBanner(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("undoSendBanner"));
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);
    m_spinner = new BusyIndicator(16, this);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText);
    QFont font = m_label->font();
    font.setPointSizeF(12);
    m_label->setFont(font);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_undo = new QPushButton(QStringLiteral("Undo"), this);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setAttribute(Qt::WA_MacSmallSize);
    layout->addWidget(m_undo, 0, Qt::AlignVCenter);
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model.undoPendingSend(); });

    m_timer = new QTimer(this);
    m_timer->setInterval(UndoSendCountdown::tickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &UndoSendBanner::tick);
    hide();
}

// Call it once, since each call adds another connection. The signal reports later changes only, so
// a message already waiting is read separately at the end.
void UndoSendBanner::follow()
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property != MailModel::Property::pendingSend)
            return;
        if (const auto &pending = m_model.pendingSend()) {
            setPending(*pending);
            show();
        } else {
            m_timer->stop();
            m_pending.reset();
            hide();
        }
    });
    if (const auto &pending = m_model.pendingSend()) {
        setPending(*pending);
        show();
    }
}

void UndoSendBanner::setPending(const MailModel::PendingSend &pending)
{
    // The same id with a new subject or deadline replaces the copy and leaves the timer's rhythm
    // alone; the next tick uses the new deadline.
    const bool restart = !m_pending || m_pending->id != pending.id;
    m_pending = pending;
    if (restart) {
        m_remaining = 0;
        m_label->setText(text());
        // The first step runs at once, as the countdown's first pass does.
        m_timer->start();
        tick();
        return;
    }
    m_label->setText(text());
}

QString UndoSendBanner::text() const
{
    return m_pending ? UndoSendCountdown::label(m_pending->subject, m_remaining) : QString();
}

void UndoSendBanner::tick()
{
    if (!m_pending) {
        m_timer->stop();
        return;
    }
    // Measured against the deadline instead of counted down, so late or missed ticks don't add up
    // to an error.
    m_remaining = UndoSendCountdown::remaining(m_pending->deadline, m_model.clock().now());
    m_label->setText(text());
    // Only the timer stops here: the bar stays up, without seconds, until the model clears the
    // message.
    if (m_remaining == 0)
        m_timer->stop();
}

void UndoSendBanner::paintEvent(QPaintEvent *event)
{
    // The bar's material, with a divider line over its top edge.
    QPainter painter(this);
    // Painted by hand because automatic background filling is off.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
    QWidget::paintEvent(event);
}

} // namespace ostrel
