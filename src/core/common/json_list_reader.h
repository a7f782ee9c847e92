#pragma once

#include <QByteArrayView>

#include <optional>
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

} // namespace kestrune
