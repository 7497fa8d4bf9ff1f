#pragma once
// The picture of a correspondent: the sender's logo when one is found and logos are allowed, else a
// disc of the address's palette colour with its initials.

#include "core/EmailAddress.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <optional>

namespace ostrel {

class Preferences;

class Avatar : public QWidget {
    Q_OBJECT
public:
    // `logosEnabled` overrides the sender-logo setting when given.
    Avatar(Preferences &preferences, std::optional<EmailAddress> address, int size,
        std::optional<bool> logosEnabled = std::nullopt, QWidget *parent = nullptr);

    void setAddress(const std::optional<EmailAddress> &address);
    bool logosAllowed() const;
    const std::optional<QImage> &logo() const { return m_logo; }
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void lookUp();

    Preferences &m_preferences;
    std::optional<EmailAddress> m_address;
    int m_size;
    std::optional<bool> m_logosEnabled;
    std::optional<QImage> m_logo;
    quint64 m_lookup = 0;
};

} // namespace ostrel
