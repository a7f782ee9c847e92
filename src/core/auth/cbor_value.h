#pragma once

#include <QByteArray>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::cbor {

/// A CBOR data item, enough for CTAP2 messages and WebAuthn attestation objects: integers,
/// byte and text strings, arrays, maps, booleans and null.
struct Value
{
    enum class Type { null, boolean, integer, bytes, text, array, map };

    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    /// The content of a byte or text string.
    QByteArray string;
    /// Array elements, or a map's keys and values alternating.
    std::vector<Value> items;

    static Value fromInt(std::int64_t value);
    static Value fromBool(bool value);
    static Value fromBytes(QByteArray value);
    static Value fromText(const std::string &value);
    static Value array(std::vector<Value> items = {});
    static Value map();

    /// Appends a member to a map.
    Value &insert(Value key, Value value);
    /// The member of a map under an integer or text key; null when absent.
    const Value *find(std::int64_t key) const;
    const Value *find(const std::string &key) const;

    bool isBytes() const { return type == Type::bytes; }
    bool isText() const { return type == Type::text; }
    bool isMap() const { return type == Type::map; }
    std::size_t mapSize() const { return type == Type::map ? items.size() / 2 : 0; }
};

/// Thrown for truncated or malformed input.
struct DecodeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/// The canonical encoding of a value (map members in the order they were inserted).
QByteArray encode(const Value &value);
/// Decodes one item from the start of the data; `consumed` receives its length.
Value decode(const QByteArray &data, qsizetype *consumed = nullptr);

} // namespace kestrune::cbor
