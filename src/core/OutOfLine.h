#pragma once
// An optional value kept on the heap: like std::optional<T>, but an absent value costs one pointer
// instead of sizeof(T). For large members that most records leave empty (a message's body structure,
// absent on every list row). A copy is a deep copy, so edits to one never show in the other.

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ostrel {

template <typename T> class OutOfLine {
public:
    using value_type = T;

    OutOfLine() = default;
    OutOfLine(std::nullopt_t) { }
    OutOfLine(const T &value)
        : m_value(std::make_unique<T>(value))
    {
    }
    OutOfLine(T &&value)
        : m_value(std::make_unique<T>(std::move(value)))
    {
    }
    OutOfLine(const OutOfLine &other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    OutOfLine(OutOfLine &&other) noexcept = default;

    OutOfLine &operator=(const OutOfLine &other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    OutOfLine &operator=(OutOfLine &&other) noexcept = default;
    OutOfLine &operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    OutOfLine &operator=(const T &value)
    {
        if (m_value)
            *m_value = value;
        else
            m_value = std::make_unique<T>(value);
        return *this;
    }
    OutOfLine &operator=(T &&value)
    {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }

    template <typename... Args> T &emplace(Args &&...args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }

    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }
    T *operator->() { return m_value.get(); }
    const T *operator->() const { return m_value.get(); }
    T &value() &
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    const T &value() const &
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }

private:
    std::unique_ptr<T> m_value;
};

// Constrained on the values' own comparison, as std::optional's is, so that a record's defaulted
// comparison is worked out the same way through this type as through an optional.
template <typename T, typename U>
auto operator==(const OutOfLine<T> &a, const OutOfLine<U> &b)
    -> decltype(bool(std::declval<const T &>() == std::declval<const U &>()))
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

template <typename T> bool operator==(const OutOfLine<T> &a, std::nullopt_t) { return !a; }

} // namespace ostrel
