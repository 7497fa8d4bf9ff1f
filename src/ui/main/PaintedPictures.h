#pragma once
// Drawings kept as opaque pictures in the screen's own format, keyed by everything they show, so that
// what was drawn before (a mailbox's rows when the user comes back to it, the category bar's buttons)
// is copied rather than laid out and drawn again. A bounded set; the least recently used go first.

#include <QtCore/QCache>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <functional>

class QPainter;
class QPalette;
class QPoint;
class QRect;

namespace ostrel {

class PaintedPictures {
public:
    explicit PaintedPictures(qsizetype kilobytes);

    // Draws `rect` from the picture under `key` (the size and scale of `rect` are added to it). With
    // none, `paint` makes it first: it gets a painter on the picture, filled with `background`, and the
    // rectangle at the picture's origin.
    void draw(QPainter &painter, const QRect &rect, const QColor &background, const QString &key,
        const std::function<void(QPainter &, const QRect &)> &paint);

    // Qt's raster engine hands any fill or blend taller than about a hundred lines to its thread pool and
    // waits for it; on a busy desktop waking those threads takes far longer than the drawing. Strips of
    // at most this many lines are drawn at once on the calling thread.
    static constexpr int stripLines = 64;
    // Draws `image` with its top left corner `at`, a tall or wide one in strips.
    static void drawInStrips(QPainter &painter, const QPoint &at, const QImage &image);

    void clear() { m_pictures.clear(); }
    qsizetype count() const { return m_pictures.size(); }

    // The part of a key that tells palettes (and their active and inactive colours) apart.
    static QString paletteKey(const QPalette &palette);

private:
    struct Picture {
        QImage image;
        bool opaque = false; // every pixel fully covering: copying it is drawing it
    };
    QCache<QString, Picture> m_pictures;
};

} // namespace ostrel
