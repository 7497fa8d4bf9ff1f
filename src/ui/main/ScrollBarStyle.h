#pragma once
// The desktop style for the scroll bars of long lists. A bar is copied whole from a picture kept for
// each place of its slider, drawn from pictures of its groove and long slider made once per size, state
// and palette. The groove is a gradient as tall as the list: filling it anew whenever the list's length
// changed cost more than painting the rows themselves.

#include <QtWidgets/QProxyStyle>
#include <memory>

class QAbstractScrollArea;
class QStyleOptionSlider;

namespace ostrel {

class PaintedPictures;

class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance, over a fresh copy of the application's style.
    static ScrollBarStyle *shared();
    // Gives the area's vertical scroll bar this style.
    static void install(QAbstractScrollArea &area);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;

private:
    explicit ScrollBarStyle(QStyle *base);
    ~ScrollBarStyle() override;
    // Whether the bar is drawn from pictures: those of whole bars, made from those of its parts.
    bool m_cachesParts = false;
    // Draws the bar in `bar`'s rectangle from the pictures of its parts.
    void drawParts(const QStyleOptionSlider &bar, QPainter *painter, const QWidget *widget) const;

    // Whole bars, one for each place of the slider, and the grooves they are drawn on.
    std::unique_ptr<PaintedPictures> m_pictures;
};

} // namespace ostrel
