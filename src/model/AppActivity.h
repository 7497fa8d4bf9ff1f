#pragma once
// The background activity that keeps mail work going while accounts exist. Linux gives a process no
// such token to hold (it keeps running without one), so the activity is only the record that it is
// held, with its reason, for the model to begin and end.

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class AppActivity {
public:
    // The options the activity is asked with: user-initiated work that still lets the system sleep.
    static constexpr quint64 options = 0xEFFFFF;
    static inline const QString reason = QStringLiteral("Watching for new mail");

    // The process's one activity.
    static AppActivity &shared();

    // The reason of the activity held, or none.
    const std::optional<QString> &token() const { return m_token; }
    // Holds the activity unless one is held already.
    void begin()
    {
        if (!m_token)
            m_token = reason;
    }
    void end() { m_token.reset(); }

private:
    std::optional<QString> m_token;
};

} // namespace ostrel
