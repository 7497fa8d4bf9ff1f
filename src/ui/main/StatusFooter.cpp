/*
 * Shows a dot or a spinner beside a line of text, with the content of each decided by
 * StatusFooterPresenter. All updates go through refresh, which the constructor runs once and then
 * ties to the progress properties, the account watch and the polling interval. Since refresh reads
 * everything from the model again and keeps nothing between calls, it can run at any time after
 * the child widgets exist.
 */
#include "ui/main/StatusFooter.h"

#include "app/ElidedLabel.h"
#include "app/PlainText.h"
#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/BusyIndicator.h"
#include "ui/main/Fonts.h"
#include "ui/main/StatusFooterPresenter.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace ostrel {

namespace {

// A filled circle seven pixels across. Assigning `color` does not repaint it, so whoever sets the
// colour must call update() afterwards, as refresh does.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

StatusFooter::StatusFooter(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(6);
    m_dot = new Dot(this);
    layout->addWidget(m_dot);
    m_spinner = new BusyIndicator(9, this);
    layout->addWidget(m_spinner);
    // A long line is cut with "…", the whole of it in the label's tool tip.
    m_text = new ElidedLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setFont(Fonts::system(11));
    // With the width ignored, the text's length does not count towards the footer's size, so a
    // long status cannot force the sidebar wider. The stretch below gives the label whatever space
    // is left.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_text, 1);
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        if (p == MailModel::Property::progressNote || p == MailModel::Property::offlineProgress)
            refresh();
    });
    new AccountWatch(
        m_model, {}, [this] { refresh(); }, this);
    // The footer names the polling interval: it follows the setting.
    connect(&m_model.preferences(), &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::checkInterval)
            refresh();
    });
    refresh();
}

QString StatusFooter::text() const
{
    return m_text->text();
}

void StatusFooter::refresh()
{
    using StatusFooterPresenter::Indicator;
    const Indicator indicator = StatusFooterPresenter::indicator(m_model);
    // Exactly one of the two is visible. The layout gives a hidden widget no room, so both appear
    // in the same place at the left.
    m_spinner->setVisible(indicator == Indicator::spinner);
    m_dot->setVisible(indicator != Indicator::spinner);
    // The member is a plain QWidget because Dot is known only in this source file. The cast is
    // valid because the constructor stores nothing but a Dot there.
    auto *dot = static_cast<Dot *>(m_dot);
    switch (indicator) {
    case Indicator::grayDot:
        dot->color = SystemColors::secondary(palette());
        break;
    case Indicator::orangeDot:
        dot->color = SystemColors::named(QStringLiteral("orange"), palette());
        break;
    case Indicator::dimGreenDot:
        dot->color = SystemColors::named(QStringLiteral("green"), palette());
        dot->color.setAlphaF(0.6);
        break;
    // While the spinner shows the dot is hidden, so its colour makes no difference in that case.
    case Indicator::greenDot:
    case Indicator::spinner:
        dot->color = SystemColors::named(QStringLiteral("green"), palette());
        break;
    }
    dot->update();
    const QString text = StatusFooterPresenter::statusText(m_model);
    m_text->setText(text);
    // Starts from the label's present palette so that only the text colour is replaced.
    QPalette secondary = m_text->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondary(palette()));
    m_text->setPalette(secondary);
    // Qt tool tips guess whether a text is plain or rich, and the summary contains account labels,
    // which may hold characters such as "<".
    setToolTip(PlainText::forAutoText(StatusFooterPresenter::pushSummary(m_model)));
}

void StatusFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(SystemColors::separator(palette()));
    // Must follow the fill, which would paint over it.
    painter.drawLine(0, 0, width(), 0);
}

} // namespace ostrel
