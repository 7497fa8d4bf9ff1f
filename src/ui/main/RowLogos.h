#pragma once
// The sender logos of the message list's rows: each domain's logo asked of SenderLogoCache once, kept
// fitted to the rows' picture, and a signal when one arrives, so that the rows showing it are painted
// again. Logos follow the setting "viewing.senderLogos". Main thread only.

#include "core/EmailAddress.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <optional>

namespace ostrel {

class Preferences;
class SenderLogoCache;

class RowLogos : public QObject {
    Q_OBJECT
public:
    RowLogos(const Preferences &preferences, SenderLogoCache &cache, QObject *parent = nullptr);

    // The logo to draw for `address` in a picture `size` pixels square at `ratio` device pixels per
    // pixel. Null when logos are off, the address's domain has none, or it is not known yet: its lookup
    // then starts once the caller has finished painting.
    const QImage *logo(const std::optional<EmailAddress> &address, int size, qreal ratio);

signals:
    // The domain's logo came in: rows of an address at that domain show it now.
    void arrived(const QString &domain);

private:
    void found(const QString &domain, bool hasLogo);

    const Preferences &m_preferences;
    SenderLogoCache &m_cache;
    // The logos fitted to m_size at m_ratio, by domain.
    QHash<QString, QImage> m_fitted;
    int m_size = 0;
    qreal m_ratio = 0;
    QSet<QString> m_asking;
};

} // namespace ostrel
