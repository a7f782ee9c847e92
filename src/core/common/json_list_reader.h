#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/errors.h"
#include "core/common/json.h"

namespace kestrune {

/// Reads one list member of a JSON object item by item, so that a listing of hundreds of
/// thousands of items never lives as one parsed document: only the item at hand is parsed.
/// Over the whole text it accepts and refuses what json::tryParse does, and gives the items
/// a parse of the whole would hold (a repeated member name keeps its last value).
///
/// The constructor reads the document's shape: truncated text, a malformed part outside the
/// list and nesting deeper than json::maxNestingDepth throw FormatException there, before a
/// caller has done anything with an item. A malformed item can only show when it is read.
/// The text must outlive the reader.
class JsonListReader
{
public:
    JsonListReader(QByteArrayView text, std::string_view key);

    /// Whether the document is an object; a valid document of another kind has no list.
    bool isObject() const { return m_isObject; }
    /// Whether the member is there and holds a list.
    bool hasList() const { return m_hasList; }

    /// Parses the next item into `item`; false once the list is done. A malformed item, or
    /// malformed text between items, throws FormatException.
    bool next(Json &item);
    /// The next item's text, not parsed (its brackets are only counted); false once the list
    /// is done. Malformed text between items throws FormatException. Whether the item itself
    /// is valid shows when parseItem reads it; the text lives as long as the reader's.
    bool nextText(QByteArrayView &text);
    /// Parses an item's text from nextText; malformed text throws FormatException.
    static void parseItem(QByteArrayView text, Json &item);
    /// The text of the member `key` of an object's text (the last one, as a parse keeps), or
    /// none when the object has no such member. For text already known to be a valid object:
    /// it is not checked again.
    static std::optional<QByteArrayView> memberText(QByteArrayView object, std::string_view key);

    /// Whether a FormatException of this reader says the text nests too deep.
    static bool isNestingFailure(const FormatException &error);

private:
    qsizetype skipBlanks(qsizetype at) const;

    QByteArrayView m_text;
    bool m_isObject = true;
    bool m_hasList = false;
    bool m_started = false;
    bool m_done = true;
    qsizetype m_at = 0;
    qsizetype m_listEnd = 0;
};

/// Reads one list member of a JSON object item by item as the text arrives, holding only the
/// part not read yet: a listing of hundreds of thousands of items is read while it is received.
/// Over the whole text it accepts and refuses what JsonListReader does and gives the same
/// items, but a fault shows only where it is read: a caller acts on an item once it is given
/// and undoes its work when a later call throws.
class JsonListStream
{
public:
    /// Thrown when a later member of the same name replaces the list whose items were given (a
    /// parse of the whole keeps the last): undo them; the items that follow are the new list's.
    struct ListStartsAgain
    {};

    /// `more` appends the next piece of the text to its argument, false once the text has
    /// ended; what it throws passes through.
    JsonListStream(std::function<bool(QByteArray &)> more, std::string_view key);

    /// The next item's text, not parsed (see JsonListReader::nextText); false once the whole
    /// text is read and found valid. The text lives until the next call. Malformed or
    /// truncated text, or nesting deeper than json::maxNestingDepth, throws FormatException.
    bool nextText(QByteArrayView &text);

    /// Once nextText gave false: whether the text was blank (no document, which a parse of the
    /// whole refuses), an object, or JSON null.
    bool isBlank() const { return m_kind == Kind::blank; }
    bool isObject() const { return m_kind == Kind::object; }
    bool isNull() const { return m_kind == Kind::null; }

private:
    enum class Kind { unknown, blank, object, null, other };
    enum class State {
        start,
        firstMemberOrEnd,
        memberName,
        colon,
        value,
        listItemOrEnd,
        listItem,
        afterItem,
        afterMember,
        done,
    };

    /// Appends the next piece, first dropping what was read; false once the text has ended.
    bool readMore();
    /// Moves to the next byte that is not blank; false when the text ends first.
    bool skipBlanks();
    /// The end of the value at the read position, reading as much as it takes.
    qsizetype valueEnd(int depth);
    void readToEnd();
    void readOther();

    std::function<bool(QByteArray &)> m_more;
    std::string m_key;
    QByteArray m_text;
    /// What comes before is read and may be dropped.
    qsizetype m_at = 0;
    bool m_ended = false;
    State m_state = State::start;
    Kind m_kind = Kind::unknown;
    bool m_wanted = false;
    qsizetype m_given = 0;
    Json m_scratch;
};

} // namespace kestrune
