#pragma once
// A widget drawn as a rounded box on the base colour with a faint edge of the text colour: the
// completion list's panel and the attachment chips.

#include <QtWidgets/QWidget>

namespace ostrel {

class RoundedBox : public QWidget {
public:
    RoundedBox(double radius, double edgeOpacity, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    double m_edgeOpacity;
};

} // namespace ostrel
