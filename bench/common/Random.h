#pragma once
// A small fixed-seed generator for benchmark fixtures: the same fixture on every machine and run.

#include <QtCore/QByteArray>
#include <cstdint>

namespace ostrel::bench {

class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int below(int n) { return int(next() % uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    QByteArray hex(int length)
    {
        static const char digits[] = "0123456789abcdef";
        QByteArray out;
        out.reserve(length);
        for (int i = 0; i < length; ++i)
            out.append(digits[below(16)]);
        return out;
    }

private:
    uint64_t m_state;
};

} // namespace ostrel::bench
