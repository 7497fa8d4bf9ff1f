#include "ui/main/CategoryBar.h"

#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>

namespace ostrel {

namespace {

// One category: image, title and unread count on a rounded tint while selected. Its title's widths
// are measured once, its count's once per change. Given less room than its title needs, the title is
// cut short with an ellipsis, or left out (with no room, or when not even its first letter would
// show): the image, the count and the tool tip still tell the categories apart.
class CategoryButton : public QAbstractButton {
public:
    CategoryButton(MailCategory category, QWidget *parent)
        : QAbstractButton(parent)
        , m_category(category)
    {
        setToolTip(category.subtitle());
        setAccessibleName(category.title());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_titleWidth[0] = QFontMetrics(m_font).horizontalAdvance(category.title());
        m_titleWidth[1] = QFontMetrics(m_selectedFont).horizontalAdvance(category.title());
        const QString least = category.title().left(1) + QStringLiteral("…");
        m_leastTitleWidth[0] = QFontMetrics(m_font).horizontalAdvance(least);
        m_leastTitleWidth[1] = QFontMetrics(m_selectedFont).horizontalAdvance(least);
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
        m_countWidth = unread >= 1 ? QFontMetrics(m_countFont).horizontalAdvance(m_countText) : 0;
        update();
        return true;
    }
    bool isSelected() const { return m_selected; }
    int titleWidth() const { return m_titleWidth[m_selected]; }
    // The room the title takes when offered `room`: none when not even its first letter would show.
    int titleRoom(int room) const { return qMin(titleWidth(), room < m_leastTitleWidth[m_selected] ? 0 : room); }
    // The button's width with `titleRoom` for its title.
    int widthFor(int titleRoom) const
    {
        int width = 9 + 13 + (titleRoom > 0 ? 5 + titleRoom : 0) + 9;
        if (m_unread >= 1)
            width += 5 + m_countWidth;
        return width;
    }
    QSize sizeHint() const override { return { widthFor(titleWidth()), m_height }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect at = rect();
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
        const int room = titleRoom(at.width() - widthFor(0) - 5);
        if (room > 0) {
            const QFont &font = m_selected ? m_selectedFont : m_font;
            QString title = m_category.title();
            if (room < titleWidth()) {
                title = QFontMetrics(font).elidedText(title, Qt::ElideRight, room);
                // "All …" reads better as "All…".
                if (title.size() > 2 && title.endsWith(QStringLiteral(" …")))
                    title.remove(title.size() - 2, 1);
            }
            painter.setPen(palette().color(QPalette::WindowText));
            painter.setFont(font);
            painter.drawText(QRect(x, 0, room + 2, at.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
            x += room + 5;
        }
        if (m_unread >= 1) {
            painter.setPen(SystemColors::secondary(palette()));
            painter.setFont(m_countFont);
            painter.drawText(QRect(x, 0, at.width() - x, at.height()), Qt::AlignVCenter | Qt::AlignLeft, m_countText);
        }
    }

private:
    const QFont m_font = Fonts::system(11.5);
    const QFont m_selectedFont = Fonts::system(11.5, QFont::DemiBold);
    const QFont m_countFont = Fonts::monospacedDigits(10, QFont::Medium);
    MailCategory m_category;
    bool m_selected = false;
    qint64 m_unread = 0;
    QString m_countText;
    int m_titleWidth[2] = { 0, 0 };
    int m_leastTitleWidth[2] = { 0, 0 };
    int m_countWidth = 0;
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
{
    // The buttons are placed by the bar itself: a count that changes moves the buttons after it and
    // nothing else, where a layout would lay out the whole window again for it.
    for (const MailCategory &category : MailCategory::allCases()) {
        auto *button = new CategoryButton(category, this);
        button->setObjectName(category.id());
        connect(button, &QAbstractButton::clicked, this, [this, category] { m_model.setCategory(category); });
        m_buttons << button;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
    // Narrower than its buttons, the bar shortens their titles: it never widens the column.
    return { 2 * sidePadding, sizeHint().height() };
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

void CategoryBar::resizeEvent(QResizeEvent *)
{
    placeButtons();
}

void CategoryBar::placeButtons()
{
    const qsizetype count = m_buttons.size();
    QList<int> rooms;
    int needed = 2 * sidePadding + buttonSpacing * int(count - 1);
    for (QAbstractButton *button : std::as_const(m_buttons)) {
        const auto *category = static_cast<CategoryButton *>(button);
        rooms << category->titleWidth();
        needed += category->sizeHint().width();
    }
    if (needed > width()) {
        // Titles cut to a letter or two tell nothing: when not all fit whole, the shown category keeps
        // its title and the others show their image and count (their tool tips name them). The shown
        // title is shortened only when even it alone does not fit, and left out below its first letter.
        int bare = 2 * sidePadding + buttonSpacing * int(count - 1);
        for (QAbstractButton *button : std::as_const(m_buttons))
            bare += static_cast<CategoryButton *>(button)->widthFor(0);
        rooms.fill(0);
        for (qsizetype i = 0; i < count; ++i)
            if (const auto *category = static_cast<CategoryButton *>(m_buttons.at(i)); category->isSelected())
                rooms[i] = category->titleRoom(width() - bare - 5);
    }
    m_neededWidth = needed;
    int x = sidePadding;
    for (qsizetype i = 0; i < count; ++i) {
        QAbstractButton *button = m_buttons.at(i);
        const QSize size(static_cast<CategoryButton *>(button)->widthFor(rooms[i]), button->sizeHint().height());
        const QRect at(x, topPadding, size.width(), size.height());
        button->setGeometry(at);
        x += size.width() + buttonSpacing;
    }
}

void CategoryBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The separator is a one-pixel strip along the bottom.
    painter.fillRect(QRect(0, height() - 1, width(), 1), SystemColors::separator(palette()));
}

} // namespace ostrel
