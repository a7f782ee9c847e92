#include "core/common/json_list_reader.h"

#include <cstring>

namespace kestrune {

namespace {

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What ends a number or a literal.
bool endsScalar(char c)
{
    return isBlankChar(c) || c == ',' || c == ']' || c == '}' || c == ':';
}

// The value of the whole span, or none when it is not exactly one valid value.
bool parseSpan(const char *first, const char *last, Json &value)
{
    value = Json::parse(first, last, nullptr, false);
    return !value.is_discarded();
}

} // namespace

JsonListReader::JsonListReader(QByteArrayView text, std::string_view key)
    : m_text(text)
{
    // The whole parse takes a NUL byte for the end of the text (inside a string it is an error,
    // as the cut-off string then is), but counts the nesting of everything.
    if (const void *nul = std::memchr(text.data(), '\0', size_t(text.size()))) {
        m_text = text.first(static_cast<const char *>(nul) - text.data());
        if (json::exceedsNesting(text.sliced(m_text.size())))
            throw FormatException(json::nestingTooDeepText());
    }
    const char *data = m_text.data();
    const qsizetype size = m_text.size();
    qsizetype at = 0;
    // A parse of the whole skips a byte order mark at the start.
    if (m_text.startsWith("\xEF\xBB\xBF"))
        at = 3;
    at = skipBlanks(at);
    if (at >= size)
        malformed();
    if (data[at] != '{') {
        // Rare: whatever else it is, the whole is read to tell valid from malformed.
        if (json::exceedsNesting(m_text))
            throw FormatException(json::nestingTooDeepText());
        Json whole;
        if (!parseSpan(data, data + size, whole))
            malformed();
        m_isObject = false;
        return;
    }

    qsizetype listStart = -1;
    qsizetype listEnd = -1;
    Json scratch;
    at = skipBlanks(at + 1);
    if (at < size && data[at] == '}') {
        ++at;
    } else {
        while (true) {
            if (at >= size || data[at] != '"')
                malformed();
            const qsizetype nameEnd = stringEnd(at);
            if (!parseSpan(data + at, data + nameEnd, scratch))
                malformed();
            const bool wanted = scratch.get_ref<const std::string &>() == key;
            at = skipBlanks(nameEnd);
            if (at >= size || data[at] != ':')
                malformed();
            const qsizetype valueStart = skipBlanks(at + 1);
            const qsizetype end = valueEnd(valueStart, 1);
            if (wanted) {
                // A later member of the same name replaces this one, which must still be
                // valid JSON.
                if (listStart >= 0 && !parseSpan(data + listStart, data + listEnd, scratch))
                    malformed();
                listStart = valueStart;
                listEnd = end;
            } else if (!parseSpan(data + valueStart, data + end, scratch)) {
                malformed();
            }
            at = skipBlanks(end);
            if (at < size && data[at] == ',') {
                at = skipBlanks(at + 1);
                continue;
            }
            if (at < size && data[at] == '}') {
                ++at;
                break;
            }
            malformed();
        }
    }
    if (skipBlanks(at) != size)
        malformed();

    if (listStart < 0)
        return;
    // Brackets were only counted: a list closed by '}' is no list.
    if (data[listStart] == '[' && data[listEnd - 1] != ']')
        malformed();
    if (data[listStart] != '[') {
        // Not a list: no items, but it must be valid.
        if (!parseSpan(data + listStart, data + listEnd, scratch))
            malformed();
        return;
    }
    m_hasList = true;
    m_done = false;
    m_at = listStart + 1;
    m_listEnd = listEnd;
}

bool JsonListReader::next(Json &item)
{
    if (m_done)
        return false;
    const char *data = m_text.data();
    const qsizetype close = m_listEnd - 1;
    qsizetype at = skipBlanks(m_at);
    if (!m_started) {
        m_started = true;
        if (at == close) {
            m_done = true;
            return false;
        }
    } else {
        if (at == close) {
            m_done = true;
            return false;
        }
        if (at >= close || data[at] != ',')
            malformed();
        at = skipBlanks(at + 1);
    }
    const qsizetype end = valueEnd(at, 2);
    if (end > close || !parseSpan(data + at, data + end, item)) {
        m_done = true;
        malformed();
    }
    m_at = end;
    return true;
}

bool JsonListReader::isNestingFailure(const FormatException &error)
{
    return error.message() == json::nestingTooDeepText();
}

qsizetype JsonListReader::skipBlanks(qsizetype at) const
{
    while (at < m_text.size() && isBlankChar(m_text[at]))
        ++at;
    return at;
}

qsizetype JsonListReader::stringEnd(qsizetype at) const
{
    const char *data = m_text.data();
    const qsizetype size = m_text.size();
    qsizetype from = at + 1;
    while (from < size) {
        const void *found = std::memchr(data + from, '"', size_t(size - from));
        if (!found)
            break;
        const qsizetype quote = static_cast<const char *>(found) - data;
        // A quote after an odd number of backslashes is part of the text.
        qsizetype slashes = 0;
        while (quote - slashes > from && data[quote - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
    malformed();
}

qsizetype JsonListReader::valueEnd(qsizetype at, int depth) const
{
    const char *data = m_text.data();
    const qsizetype size = m_text.size();
    if (at >= size)
        malformed();
    const char first = data[at];
    if (first == '"')
        return stringEnd(at);
    if (first != '[' && first != '{') {
        qsizetype end = at;
        while (end < size && !endsScalar(data[end]))
            ++end;
        if (end == at)
            malformed();
        return end;
    }
    // Brackets are only counted here; the parse of the value checks that they pair up.
    int level = depth;
    qsizetype i = at;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            i = stringEnd(i);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++level > json::maxNestingDepth)
                throw FormatException(json::nestingTooDeepText());
        } else if (c == ']' || c == '}') {
            if (--level == depth)
                return i + 1;
        }
        ++i;
    }
    malformed();
}

void JsonListReader::malformed()
{
    throw FormatException(QStringLiteral("The text is not valid JSON."));
}

} // namespace kestrune
