#pragma once
// The eight fixed colours of sender avatars, so one address gets the same colour in every window.

#include <QtCore/QString>
#include <array>

namespace ostrel {

// An opaque sRGB colour, components from 0 to 1.
struct AvatarColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const AvatarColor &, const AvatarColor &) = default;
};

class AvatarPalette {
public:
    // The palette in index order.
    static const std::array<AvatarColor, 8> &colors();
    // The colour for a key text (an address, or "?" without one); letter case does not matter.
    static AvatarColor color(const QString &key);
    // The palette index color() picks: a djb2 hash (times 33 plus each byte, wrapping at 64 bits) of the
    // lower-cased key's UTF-8 bytes, modulo 8.
    static int index(const QString &key);
};

} // namespace ostrel
