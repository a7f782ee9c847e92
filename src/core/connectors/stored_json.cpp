/*
 * Reads stored JSON without making callers deal with parse errors or member kinds.
 */
#include "core/connectors/stored_json.h"

namespace kestrune::connectors {

std::optional<Json> storedObject(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> value = json::tryParse(text->toUtf8());
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

QString memberText(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    // Absent, null and "" all come out as empty text, so a caller that must tell them apart has to
    // look at the member itself.
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return json::qs(it->get<std::string>());
    return json::textForm(*it);
}

} // namespace kestrune::connectors
