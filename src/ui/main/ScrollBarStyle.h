#pragma once
// The desktop style for the scroll bars of long lists, drawing each bar's groove and long slider from
// pixmaps made once per size, state and palette. The groove is a gradient as tall as the list: filling
// it anew whenever the list's length changed cost more than painting the rows themselves.

#include <QtWidgets/QProxyStyle>

class QAbstractScrollArea;

namespace ostrel {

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
    // Whether the groove and long sliders are drawn from pixmaps.
    bool m_cachesParts = false;
};

} // namespace ostrel
