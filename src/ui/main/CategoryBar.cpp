#include "ui/main/CategoryBar.h"

#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/PaintedPictures.h"
#include "ui/main/SystemColors.h"

#include <QtCore/QHash>
#include <QtCore/QStringBuilder>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>

namespace ostrel {

namespace {

// One category: image, title and unread count on a rounded tint while selected. Its widths are
// measured once per state: the bar asks for them on every change of a count.
class CategoryButton : public QAbstractButton {
public:
    CategoryButton(MailCategory category, PaintedPictures &pictures, QWidget *parent)
        : QAbstractButton(parent)
        , m_category(category)
        , m_pictures(pictures)
    {
        setToolTip(category.subtitle());
        setAccessibleName(category.title());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_titleWidth[0] = QFontMetrics(m_font).horizontalAdvance(category.title());
        m_titleWidth[1] = QFontMetrics(m_selectedFont).horizontalAdvance(category.title());
        m_height = QFontMetrics(m_font).height() + 10;
    }
    // Whether the state changed.
    bool setState(bool selected, qint64 unread)
    {
        if (selected == m_selected && unread == m_unread)
            return false;
        m_selected = selected;
        m_unread = unread;
        m_countText = unread >= 1 ? QString::number(unread) : QString();
        m_countWidth = unread >= 1 ? countWidth(m_countText) : 0;
        update();
        return true;
    }
    QSize sizeHint() const override
    {
        int width = 9 + 13 + 5 + m_titleWidth[m_selected] + 9;
        if (m_unread >= 1)
            width += 5 + m_countWidth;
        return { width, m_height };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Drawn once per state, over the bar's own background.
        QPainter painter(this);
        const QString key = m_category.id() % QChar(0x1f) % QString::number(int(m_selected)) % QChar(0x1f)
            % m_countText % QChar(0x1f) % PaintedPictures::paletteKey(palette());
        m_pictures.draw(painter, rect(), palette().color(QPalette::Window), key,
            [this](QPainter &onPicture, const QRect &at) { paintContent(onPicture, at); });
    }

    void paintContent(QPainter &painter, const QRect &at) const
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = SystemColors::named(m_category.tint(), palette());
        if (m_selected) {
            QColor fill = tint;
            fill.setAlphaF(0.14);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(at), 6, 6);
        }
        int x = 9;
        const QColor imageColor = m_selected ? tint : SystemColors::secondary(palette());
        const int image = 13;
        painter.drawPixmap(x, (at.height() - image) / 2,
            FlagImages::tinted(m_category.symbol(), imageColor, image, devicePixelRatioF()));
        x += image + 5;
        painter.setPen(palette().color(QPalette::WindowText));
        const int titleWidth = m_titleWidth[m_selected];
        painter.setFont(m_selected ? m_selectedFont : m_font);
        painter.drawText(QRect(x, 0, titleWidth + 2, at.height()), Qt::AlignVCenter | Qt::AlignLeft, m_category.title());
        x += titleWidth + 5;
        if (m_unread >= 1) {
            painter.setPen(SystemColors::secondary(palette()));
            painter.setFont(m_countFont);
            painter.drawText(QRect(x, 0, at.width() - x, at.height()), Qt::AlignVCenter | Qt::AlignLeft, m_countText);
        }
    }

private:
    // A count comes back often (a mailbox's first page gives one, its whole list another, then the
    // first again on the next visit): each is measured once.
    int countWidth(const QString &text)
    {
        if (const auto found = m_countWidths.constFind(text); found != m_countWidths.cend())
            return *found;
        if (m_countWidths.size() >= 64)
            m_countWidths.clear();
        return *m_countWidths.insert(text, QFontMetrics(m_countFont).horizontalAdvance(text));
    }

    const QFont m_font = Fonts::system(11.5);
    const QFont m_selectedFont = Fonts::system(11.5, QFont::DemiBold);
    const QFont m_countFont = Fonts::monospacedDigits(10, QFont::Medium);
    MailCategory m_category;
    PaintedPictures &m_pictures;
    bool m_selected = false;
    qint64 m_unread = 0;
    QString m_countText;
    int m_titleWidth[2] = { 0, 0 };
    int m_countWidth = 0;
    QHash<QString, int> m_countWidths;
    int m_height = 0;
};

// The bar's padding and the room between buttons.
constexpr int sidePadding = 8;
constexpr int topPadding = 5;
constexpr int buttonSpacing = 4;

} // namespace

CategoryBar::CategoryBar(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_pictures(std::make_unique<PaintedPictures>(512))
{
    // The buttons are placed by the bar itself: a count that changes moves the buttons after it and
    // nothing else, where a layout would lay out the whole window again for it.
    for (const MailCategory &category : MailCategory::allCases()) {
        auto *button = new CategoryButton(category, *m_pictures, this);
        button->setObjectName(category.id());
        connect(button, &QAbstractButton::clicked, this, [this, category] { m_model.setCategory(category); });
        m_buttons << button;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The bar and its buttons cover every pixel they own: what lies under them is not drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::category || property == MailModel::Property::categoryUnread)
            refresh();
    });
    refresh();
    placeButtons();
}

QSize CategoryBar::sizeHint() const
{
    return { m_neededWidth, m_buttons.first()->sizeHint().height() + 2 * topPadding };
}

QSize CategoryBar::minimumSizeHint() const
{
    return sizeHint();
}

void CategoryBar::refresh()
{
    const QList<MailCategory> &categories = MailCategory::allCases();
    bool changed = false;
    for (int i = 0; i < categories.size(); ++i)
        changed |= static_cast<CategoryButton *>(m_buttons.at(i))
                       ->setState(
                           categories.at(i) == m_model.category(), m_model.categoryUnread().value(categories.at(i), 0));
    if (changed)
        placeButtons();
}

void CategoryBar::placeButtons()
{
    int x = sidePadding;
    for (QAbstractButton *button : std::as_const(m_buttons)) {
        const QSize size = button->sizeHint();
        const QRect at(x, topPadding, size.width(), size.height());
        if (button->geometry() != at) {
            button->setGeometry(at);
            // Qt remembers which parts of the bar its opaque buttons cover, and does not learn of a
            // button moved while the bar takes no updates (the column is held while a mailbox loads):
            // the bar was then drawn a second time under its buttons. Told again that the button is
            // opaque, it forgets what it remembered.
            if (!updatesEnabled()) {
                button->setAttribute(Qt::WA_OpaquePaintEvent, false);
                button->setAttribute(Qt::WA_OpaquePaintEvent, true);
            }
        }
        x += size.width() + buttonSpacing;
    }
    // The column is kept at least as wide as the buttons have needed. The width is not given back when
    // counts shrink: the window is laid out again only when the buttons need more room than before,
    // not each time a message is read.
    const int needed = x - buttonSpacing + sidePadding;
    if (needed > m_neededWidth) {
        m_neededWidth = needed;
        updateGeometry();
    }
}

CategoryBar::~CategoryBar()
{
    // The buttons draw through the pictures: they go first.
    qDeleteAll(m_buttons);
}

void CategoryBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The separator is a one-pixel strip along the bottom: filled, it needs no pen.
    painter.fillRect(rect().adjusted(0, 0, 0, -1), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, height() - 1, width(), 1), SystemColors::separator(palette()));
}

} // namespace ostrel
