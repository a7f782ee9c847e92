#include "core/common/json_list_reader.h"

#include <cstring>

namespace kestrune {

namespace {

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What ends a number or a literal. A parse takes a NUL byte for the end of the text: one
// that a streamed text still holds must not end up inside a scalar's text, which a parse of it
// alone would accept.
bool endsScalar(char c)
{
    return isBlankChar(c) || c == ',' || c == ']' || c == '}' || c == ':' || c == '\0';
}

// The value of the whole span, or none when it is not exactly one valid value. A parse skips a
// byte order mark at the start of its text, which only the document's own start may have.
bool parseSpan(const char *first, const char *last, Json &value)
{
    if (last - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0)
        return false;
    value = Json::parse(first, last, nullptr, false);
    return !value.is_discarded();
}

[[noreturn]] void notValidJson()
{
    throw FormatException(QStringLiteral("The text is not valid JSON."));
}

// What scanning a value ran into when the text ends before the value does.
constexpr qsizetype kTextEnded = -1;

// The end of the string starting at `at` (just past its closing quote), or kTextEnded.
qsizetype scanStringEnd(QByteArrayView text, qsizetype at)
{
    const char *data = text.data();
    const qsizetype size = text.size();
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
    return kTextEnded;
}

// The end of the value starting at `at`, a container opened at `depth` levels below the top,
// or kTextEnded; throws where it nests too deep. `whole`: the text ends where the document
// does, so a number or literal may end with it.
qsizetype scanValueEnd(QByteArrayView text, qsizetype at, int depth, bool whole)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    if (at >= size)
        return kTextEnded;
    const char first = data[at];
    if (first == '"')
        return scanStringEnd(text, at);
    if (first != '[' && first != '{') {
        qsizetype end = at;
        while (end < size && !endsScalar(data[end]))
            ++end;
        if (end == size && !whole)
            return kTextEnded;
        if (end == at)
            notValidJson();
        return end;
    }
    // Brackets are only counted here; the parse of the value checks that they pair up.
    int level = depth;
    qsizetype i = at;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            i = scanStringEnd(text, i);
            if (i == kTextEnded)
                return kTextEnded;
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
    return kTextEnded;
}

qsizetype stringEnd(QByteArrayView text, qsizetype at)
{
    const qsizetype end = scanStringEnd(text, at);
    if (end == kTextEnded)
        notValidJson();
    return end;
}

qsizetype valueEnd(QByteArrayView text, qsizetype at, int depth)
{
    const qsizetype end = scanValueEnd(text, at, depth, true);
    if (end == kTextEnded)
        notValidJson();
    return end;
}

qsizetype skipBlanksIn(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isBlankChar(text[at]))
        ++at;
    return at;
}

} // namespace

JsonListReader::JsonListReader(QByteArrayView text, std::string_view key)
    : m_text(text)
{
    // The whole parse takes a NUL byte for the end of the text (inside a string it is an error,
    // as the cut-off string then is), but counts the nesting of everything.
    // An empty view may have no data at all, which memchr must not be given.
    const void *nul =
        text.isEmpty() ? nullptr : std::memchr(text.data(), '\0', size_t(text.size()));
    if (nul) {
        m_text = text.first(static_cast<const char *>(nul) - text.data());
        if (json::exceedsNesting(text.sliced(m_text.size())))
            throw FormatException(json::nestingTooDeepText());
    }
    const char *data = m_text.data();
    const qsizetype size = m_text.size();
    // A parse of the whole skips a byte order mark at the start.
    const qsizetype start = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype at = skipBlanks(start);
    if (at >= size)
        notValidJson();
    if (data[at] != '{') {
        // Rare: whatever else it is, the whole is read to tell valid from malformed.
        if (json::exceedsNesting(m_text))
            throw FormatException(json::nestingTooDeepText());
        Json whole;
        if (!parseSpan(data + start, data + size, whole))
            notValidJson();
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
                notValidJson();
            const qsizetype nameEnd = stringEnd(m_text, at);
            if (!parseSpan(data + at, data + nameEnd, scratch))
                notValidJson();
            const bool wanted = scratch.get_ref<const std::string &>() == key;
            at = skipBlanks(nameEnd);
            if (at >= size || data[at] != ':')
                notValidJson();
            const qsizetype valueStart = skipBlanks(at + 1);
            const qsizetype end = valueEnd(m_text, valueStart, 1);
            if (wanted) {
                // A later member of the same name replaces this one, which must still be
                // valid JSON.
                if (listStart >= 0 && !parseSpan(data + listStart, data + listEnd, scratch))
                    notValidJson();
                listStart = valueStart;
                listEnd = end;
            } else if (!parseSpan(data + valueStart, data + end, scratch)) {
                notValidJson();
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
            notValidJson();
        }
    }
    if (skipBlanks(at) != size)
        notValidJson();

    if (listStart < 0)
        return;
    // Brackets were only counted: a list closed by '}' is no list.
    if (data[listStart] == '[' && data[listEnd - 1] != ']')
        notValidJson();
    if (data[listStart] != '[') {
        // Not a list: no items, but it must be valid.
        if (!parseSpan(data + listStart, data + listEnd, scratch))
            notValidJson();
        return;
    }
    m_hasList = true;
    m_done = false;
    m_at = listStart + 1;
    m_listEnd = listEnd;
}

bool JsonListReader::next(Json &item)
{
    QByteArrayView text;
    if (!nextText(text))
        return false;
    if (!parseSpan(text.data(), text.data() + text.size(), item)) {
        m_done = true;
        notValidJson();
    }
    return true;
}

bool JsonListReader::nextText(QByteArrayView &text)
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
            notValidJson();
        at = skipBlanks(at + 1);
    }
    const qsizetype end = valueEnd(m_text, at, 2);
    if (end > close) {
        m_done = true;
        notValidJson();
    }
    m_at = end;
    text = m_text.sliced(at, end - at);
    return true;
}

void JsonListReader::parseItem(QByteArrayView text, Json &item)
{
    if (!parseSpan(text.data(), text.data() + text.size(), item))
        notValidJson();
}

std::optional<QByteArrayView> JsonListReader::memberText(QByteArrayView object,
                                                         std::string_view key)
{
    const char *data = object.data();
    qsizetype at = skipBlanksIn(object, 0);
    if (at >= object.size() || data[at] != '{')
        return std::nullopt;
    std::optional<QByteArrayView> found;
    Json name;
    at = skipBlanksIn(object, at + 1);
    while (at < object.size() && data[at] == '"') {
        const qsizetype nameEnd = stringEnd(object, at);
        const QByteArrayView raw = object.sliced(at + 1, nameEnd - at - 2);
        // A name written with escapes is read as a parse reads it.
        bool wanted;
        if (raw.contains('\\')) {
            wanted = parseSpan(data + at, data + nameEnd, name) &&
                     name.get_ref<const std::string &>() == key;
        } else {
            wanted = std::string_view(raw.data(), size_t(raw.size())) == key;
        }
        at = skipBlanksIn(object, nameEnd);
        if (at >= object.size() || data[at] != ':')
            break;
        const qsizetype valueStart = skipBlanksIn(object, at + 1);
        const qsizetype end = valueEnd(object, valueStart, 1);
        if (wanted)
            found = object.sliced(valueStart, end - valueStart);
        at = skipBlanksIn(object, end);
        if (at >= object.size() || data[at] != ',')
            break;
        at = skipBlanksIn(object, at + 1);
    }
    return found;
}

bool JsonListReader::isNestingFailure(const FormatException &error)
{
    return error.message() == json::nestingTooDeepText();
}

qsizetype JsonListReader::skipBlanks(qsizetype at) const
{
    return skipBlanksIn(m_text, at);
}

JsonListStream::JsonListStream(std::function<bool(QByteArray &)> more, std::string_view key)
    : m_more(std::move(more))
    , m_key(key)
{}

bool JsonListStream::readMore()
{
    if (m_ended)
        return false;
    // Dropping the front only moves the array's start; the next append moves what is left
    // (a part of one item) back when the space is wanted.
    if (m_at > 0) {
        m_text.remove(0, m_at);
        m_at = 0;
    }
    const qsizetype had = m_text.size();
    while (m_text.size() == had) {
        if (!m_more(m_text)) {
            m_ended = true;
            return false;
        }
    }
    return true;
}

bool JsonListStream::skipBlanks()
{
    while (true) {
        const char *data = m_text.constData();
        const qsizetype size = m_text.size();
        while (m_at < size && isBlankChar(data[m_at]))
            ++m_at;
        if (m_at < size)
            return true;
        if (!readMore())
            return false;
    }
}

qsizetype JsonListStream::valueEnd(int depth)
{
    while (true) {
        const qsizetype end = scanValueEnd(m_text, m_at, depth, m_ended);
        if (end != kTextEnded)
            return end;
        if (m_ended)
            notValidJson();
        // At least twice the text scanned in vain before scanning again: a long value is then
        // scanned a few times over, not once per piece.
        const qsizetype scanned = m_text.size() - m_at;
        while (readMore() && m_text.size() - m_at < 2 * scanned) {
        }
    }
}

bool JsonListStream::nextText(QByteArrayView &text)
{
    while (true) {
        switch (m_state) {
        case State::start: {
            // A parse of the whole skips a byte order mark at the start.
            while (m_text.size() < 3 && readMore()) {
            }
            const bool mark = m_text.startsWith("\xEF\xBB\xBF");
            if (mark)
                m_at = 3;
            if (!skipBlanks()) {
                if (mark)
                    notValidJson();
                m_kind = Kind::blank;
                m_state = State::done;
                return false;
            }
            if (m_text.at(m_at) != '{') {
                readOther();
                return false;
            }
            ++m_at;
            m_state = State::firstMemberOrEnd;
            break;
        }
        case State::firstMemberOrEnd:
            if (!skipBlanks())
                notValidJson();
            if (m_text.at(m_at) == '}') {
                ++m_at;
                readToEnd();
                return false;
            }
            m_state = State::memberName;
            break;
        case State::memberName: {
            if (!skipBlanks() || m_text.at(m_at) != '"')
                notValidJson();
            const qsizetype end = valueEnd(1);
            if (!parseSpan(m_text.constData() + m_at, m_text.constData() + end, m_scratch))
                notValidJson();
            m_wanted = m_scratch.get_ref<const std::string &>() == m_key;
            m_at = end;
            m_state = State::colon;
            break;
        }
        case State::colon:
            if (!skipBlanks() || m_text.at(m_at) != ':')
                notValidJson();
            ++m_at;
            m_state = State::value;
            break;
        case State::value: {
            if (!skipBlanks())
                notValidJson();
            if (m_wanted && m_given > 0) {
                m_given = 0;
                throw ListStartsAgain{};
            }
            if (m_wanted && m_text.at(m_at) == '[') {
                ++m_at;
                m_state = State::listItemOrEnd;
                break;
            }
            const qsizetype end = valueEnd(1);
            if (!parseSpan(m_text.constData() + m_at, m_text.constData() + end, m_scratch))
                notValidJson();
            m_scratch = nullptr;
            m_at = end;
            m_state = State::afterMember;
            break;
        }
        case State::listItemOrEnd:
            if (!skipBlanks())
                notValidJson();
            if (m_text.at(m_at) == ']') {
                ++m_at;
                m_state = State::afterMember;
                break;
            }
            m_state = State::listItem;
            break;
        case State::listItem: {
            if (!skipBlanks())
                notValidJson();
            const qsizetype end = valueEnd(2);
            text = QByteArrayView(m_text).sliced(m_at, end - m_at);
            m_at = end;
            ++m_given;
            m_state = State::afterItem;
            return true;
        }
        case State::afterItem:
        case State::afterMember: {
            if (!skipBlanks())
                notValidJson();
            const char c = m_text.at(m_at++);
            const bool inList = m_state == State::afterItem;
            if (c == ',') {
                m_state = inList ? State::listItem : State::memberName;
            } else if (inList && c == ']') {
                m_state = State::afterMember;
            } else if (!inList && c == '}') {
                readToEnd();
                return false;
            } else {
                notValidJson();
            }
            break;
        }
        case State::done:
            return false;
        }
    }
}

void JsonListStream::readToEnd()
{
    m_state = State::done;
    if (skipBlanks()) {
        // A parse of the whole ends the text at a NUL byte but counts the nesting of all of it.
        if (m_text.at(m_at) != '\0')
            notValidJson();
        while (readMore()) {
        }
        if (json::exceedsNesting(QByteArrayView(m_text).sliced(m_at)))
            throw FormatException(json::nestingTooDeepText());
    }
    m_kind = Kind::object;
    m_text.clear();
    m_at = 0;
}

void JsonListStream::readOther()
{
    // Rare: whatever else it is, the whole is read to tell valid from malformed, as
    // JsonListReader reads it.
    m_state = State::done;
    while (readMore()) {
    }
    QByteArrayView rest = QByteArrayView(m_text).sliced(m_at);
    if (const qsizetype nul = rest.indexOf('\0'); nul >= 0) {
        if (json::exceedsNesting(rest.sliced(nul)))
            throw FormatException(json::nestingTooDeepText());
        rest = rest.first(nul);
    }
    if (json::exceedsNesting(rest))
        throw FormatException(json::nestingTooDeepText());
    if (!parseSpan(rest.data(), rest.data() + rest.size(), m_scratch))
        notValidJson();
    m_kind = m_scratch.is_null() ? Kind::null : Kind::other;
    m_scratch = nullptr;
    m_text.clear();
    m_at = 0;
}

} // namespace kestrune
