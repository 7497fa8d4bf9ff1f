#pragma once
// A symbol of the icon theme shown as a picture in one colour: the label's foreground colour, faded to
// the opacity given. It is drawn again whenever the palette changes, so it reads on light and dark
// palettes alike (an icon's disabled picture, made for light palettes, all but vanishes on either).

#include <QtWidgets/QLabel>

namespace ostrel {

class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    // The opacity of a symbol in the tertiary colour, as the empty states draw theirs.
    static constexpr double tertiaryOpacity = 0.4;

    // `size` is the symbol's width and height in pixels; `role` the palette colour it is drawn in.
    SymbolLabel(const QString &symbol, int size, QPalette::ColorRole role, double opacity, QWidget *parent = nullptr);

    // The colour the symbol is drawn in with the current palette.
    QColor colour() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void draw();

    QString m_symbol;
    int m_size;
    double m_opacity;
};

} // namespace ostrel
