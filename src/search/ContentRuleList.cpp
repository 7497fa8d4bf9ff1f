/*
 * Turns a JSON rule list into compiled patterns once, then answers for each URL by running through
 * them in order. Compiling is all or nothing: one bad entry rejects the whole list, so a list that
 * exists has only valid patterns.
 */
#include "search/ContentRuleList.h"
#include "core/JSON.h"

namespace ostrel {

std::optional<ContentRuleList> ContentRuleList::compile(const QString &identifier, const QString &source)
{
    JSON json;
    try {
        json = JSON::parse(source.toUtf8());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // An empty array is refused too, so a compiled list holds at least one rule.
    if (json.type() != JSON::Type::Array || json.toArray().isEmpty())
        return std::nullopt;
    ContentRuleList list;
    list.m_identifier = identifier;
    for (const JSON &entry : json.toArray()) {
        const JSON *filter = entry.member("trigger") ? entry.member("trigger")->member("url-filter") : nullptr;
        const JSON *type = entry.member("action") ? entry.member("action")->member("type") : nullptr;
        if (!filter || !type || filter->type() != JSON::Type::String || type->type() != JSON::Type::String)
            return std::nullopt;
        Rule rule;
        rule.filter = QRegularExpression(filter->toString(), QRegularExpression::CaseInsensitiveOption);
        if (!rule.filter.isValid())
            return std::nullopt;
        if (type->toString() == u"block")
            rule.block = true;
        else if (type->toString() == u"ignore-previous-rules")
            rule.block = false;
        else
            return std::nullopt;
        list.m_rules.append(std::move(rule));
    }
    return list;
}

bool ContentRuleList::blocks(const QString &url) const
{
    bool blocked = false;
    for (const Rule &rule : m_rules) {
        // No early exit, because the last matching rule decides. With a block rule "ads" followed
        // by an ignore rule "ads/logo", a URL containing "ads/logo" goes from true back to false;
        // in the reverse order it would stay blocked. A pattern may match anywhere in the URL.
        if (rule.filter.match(url).hasMatch())
            blocked = rule.block;
    }
    return blocked;
}

} // namespace ostrel
