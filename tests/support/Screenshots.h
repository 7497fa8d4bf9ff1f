#pragma once
// Window tests save what they drive as PNGs when OSTREL_SCREENSHOTS names a folder, so that a person can
// look at every window and sheet (scripts/screenshots). Without the variable nothing is written.

#include "app/ApplicationStyle.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace ostrel::test {

inline QString screenshotFolder()
{
    return qEnvironmentVariable("OSTREL_SCREENSHOTS");
}

// Saves `widget` as <folder>/<name>.png after laying it out; returns the path, or an empty string when
// screenshots are off or the picture could not be written.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || !widget)
        return {};
    QDir().mkpath(folder);
    if (!widget->isVisible())
        widget->show();
    // A few rounds, so that layouts settle: a scroll area grows its content only after the content's
    // layout has asked for more room, one round later, and the grab would catch the squeezed layout.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

// A dark palette as the desktop would hand it over in dark mode; the light one is the style's own.
inline QPalette darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    // The bevel shades (light, midlight, mid, dark, shadow) derived from the dark button colour, as a
    // desktop's dark palette has them: left at the light palette's, disabled text is etched in white.
    QPalette p(window, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x72));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x72));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x72));
    return p;
}

// Switches the application between the style's light palette and the dark one for a screenshot pair.
inline void useDarkPalette(bool dark)
{
    ApplicationStyle::install();
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
}

} // namespace ostrel::test
