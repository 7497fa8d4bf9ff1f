/*
 * Picks a colour for a key from a fixed table by hashing the key, with no stored state.
 */
#include "core/AvatarPalette.h"

#include <cstdint>

namespace ostrel {

const std::array<AvatarColor, 8> &AvatarPalette::colors()
{
    // The order counts: moving an entry changes the colour of the keys that hash to it.
    static const std::array<AvatarColor, 8> palette { {
        { 0.36, 0.53, 0.90 },
        { 0.55, 0.42, 0.85 },
        { 0.90, 0.46, 0.44 },
        { 0.94, 0.62, 0.28 },
        { 0.24, 0.68, 0.53 },
        { 0.30, 0.66, 0.80 },
        { 0.83, 0.42, 0.66 },
        { 0.47, 0.60, 0.36 },
    } };
    return palette;
}

int AvatarPalette::index(const QString &key)
{
    std::uint64_t value = 5381;
    for (const char byte : key.toLower().toUtf8())
        value = value * 33 + std::uint8_t(byte);
    // An empty key gives 5381 % 8 = 5.
    return int(value % 8);
}

AvatarColor AvatarPalette::color(const QString &key)
{
    return colors()[size_t(index(key))];
}

} // namespace ostrel
