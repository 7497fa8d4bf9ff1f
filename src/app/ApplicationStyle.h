#pragma once
// The application's style: the desktop's own, with a mend for dark palettes and one for buttons. Fusion draws the
// outlines of check boxes, radio buttons, fields, frames and buttons a shade darker than the window,
// which on a dark window leaves an unchecked box with no visible edge at all and fields hardly
// told from their surroundings, and draws a menu's separators in a faint shadow that a dark menu
// swallows. On a dark palette those outlines and separators are drawn a little way from the window
// towards its text instead; a light palette is drawn exactly as the style draws it. Fusion also keeps a
// push button's long title only a few pixels from its bevel: buttons with a title get a clear gap at
// either side, on any palette.

#include <QtWidgets/QProxyStyle>

namespace ostrel {

class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Makes a fresh copy of the application's current style, wrapped in this one, the application's
    // style; nothing when it already is.
    static void install();

    // The name of the desktop style underneath `style`, looking through this wrapper (whose own name
    // is empty), for making another copy of it.
    static QString desktopStyleName(const QStyle &style);
    // Whether `style` is Fusion itself, whose way of drawing its parts the mends here rely on.
    static bool isFusion(const QStyle *style);

    // Whether text is lighter than the window it stands on.
    static bool isDark(const QPalette &palette);
    // The outline colour a dark palette's controls are drawn with, in the palette's current group.
    static QColor darkOutline(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
        const QWidget *widget = nullptr) const override;

private:
    explicit ApplicationStyle(QStyle *base);
    // Whether the style underneath is Fusion, whose outlines are mended on dark palettes.
    bool m_mendsOutlines = false;
};

} // namespace ostrel
