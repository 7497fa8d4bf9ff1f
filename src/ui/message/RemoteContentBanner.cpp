/*
 * Builds the strip that offers to load blocked remote content: an icon, the sentence and two
 * buttons in a row, with a dividing line below. The strip decides nothing itself; each button
 * calls the function given for it, and whoever made the strip acts on that. The icon is a tinted
 * pixmap, so it is painted again when the palette changes.
 */
#include "ui/message/RemoteContentBanner.h"

#include "app/SymbolIcons.h"
#include "ui/message/ReadingPanePresenter.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RemoteContentBanner::RemoteContentBanner(
    std::function<void()> onLoad, std::function<void()> onAlwaysLoad, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("remoteContentBanner"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(18, 6, 18, 6);
    row->setSpacing(8);
    m_eye = new QLabel(this);
    paintIcon();
    row->addWidget(m_eye);
    // Wrapped rather than cut off when the pane is too narrow for the sentence and both buttons.
    m_text = new QLabel(ReadingPanePresenter::bannerText(), this);
    QFont small = font();
    small.setPointSizeF(9.25);
    m_text->setFont(small);
    m_text->setWordWrap(true);
    // A wrapping label could otherwise be squeezed to a sliver; it stays at least as wide as its
    // first two words. Measured after setFont(), since the width depends on the smaller font.
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(QStringLiteral("Remote content")));
    row->addWidget(m_text, 1);
    m_always = new QPushButton(QStringLiteral("Always Load"), this);
    m_always->setToolTip(QStringLiteral("Load remote content in every message from now on"));
    m_always->setFont(small);
    // The function is called unchecked, here and for the other button, so both must be set.
    connect(m_always, &QPushButton::clicked, this, [onAlwaysLoad] { onAlwaysLoad(); });
    row->addWidget(m_always);
    m_load = new QPushButton(QStringLiteral("Load Remote Content"), this);
    m_load->setFont(small);
    connect(m_load, &QPushButton::clicked, this, [onLoad] { onLoad(); });
    row->addWidget(m_load);
    column->addLayout(row);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    // A plain frame is drawn in the foreground role's colour, which is why that role is set to Mid
    // below.
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
}

void RemoteContentBanner::paintIcon()
{
    // A palette change can arrive before the constructor has made the label.
    if (!m_eye)
        return;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    m_eye->setPixmap(SymbolIcons::tinted(QStringLiteral("eye.slash"), QSize(14, 14), secondary, devicePixelRatioF()));
}

void RemoteContentBanner::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcon();
}

} // namespace ostrel
