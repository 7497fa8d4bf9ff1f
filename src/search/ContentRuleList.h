#pragma once
// A compiled content rule list: the JSON rule format a message view blocks loads by (a list of
// {"trigger": {"url-filter": <pattern>}, "action": {"type": "block" | "ignore-previous-rules"}}).
// The web view's request interceptor asks it about each URL a page loads.

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class ContentRuleList {
public:
    // None when the source is not such a list, or a pattern or an action is not understood.
    static std::optional<ContentRuleList> compile(const QString &identifier, const QString &source);

    const QString &identifier() const { return m_identifier; }
    // The rules in order: a matching "block" rule blocks, a matching "ignore-previous-rules" rule lifts
    // what the rules before it decided. Patterns ignore letter case.
    bool blocks(const QString &url) const;

private:
    struct Rule {
        QRegularExpression filter;
        bool block = true;
    };
    QString m_identifier;
    QList<Rule> m_rules;
};

} // namespace ostrel
