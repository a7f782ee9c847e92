/*
 * Turns Value trees into CBOR bytes and back. Both directions recurse over arrays and maps, and a
 * map is a flat list of alternating keys and values, so its pair count is half its item count.
 * Reading is strict: truncated data, tags, floats, indefinite lengths and deep nesting throw
 * DecodeError. Bytes after the first item are left to the caller, who learns the item's length
 * through `consumed`.
 */
#include "core/auth/cbor_value.h"

namespace kestrune::cbor {

namespace {

// Bounds the recursion of Reader::read, so nested input cannot exhaust the stack. The outermost
// item has depth 0, and an item at depth 17 is refused.
constexpr int maxCborDepth = 16;

// The first byte holds the major type in its top three bits and, below, either n itself or a code
// for how many big-endian bytes follow. The shortest form is chosen: a byte string of 500 bytes
// starts 0x59 0x01 0xf4, while a length of 5 fits in 0x45.
void writeHead(QByteArray &out, unsigned major, std::uint64_t n)
{
    const auto m = static_cast<char>(major << 5);
    if (n < 24) {
        out.append(char(m | char(n)));
        return;
    }
    int bytes = 8;
    char info = 27;
    if (n <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (n <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (n <= 0xffffffffULL) {
        bytes = 4;
        info = 26;
    }
    out.append(char(m | info));
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((n >> (8 * i)) & 0xff));
}

void write(QByteArray &out, const Value &value)
{
    switch (value.type) {
    case Value::Type::null:
        out.append(char(0xf6));
        return;
    case Value::Type::boolean:
        out.append(char(value.boolean ? 0xf5 : 0xf4));
        return;
    // CBOR stores a negative number as -1 - value: -7 becomes 6 and is written 0x26. The
    // subtraction cannot overflow, even for the smallest 64-bit integer.
    case Value::Type::integer:
        if (value.integer >= 0)
            writeHead(out, 0, std::uint64_t(value.integer));
        else
            writeHead(out, 1, std::uint64_t(-1 - value.integer));
        return;
    case Value::Type::bytes:
    case Value::Type::text:
        writeHead(out, value.type == Value::Type::bytes ? 2 : 3,
                  std::uint64_t(value.string.size()));
        out.append(value.string);
        return;
    case Value::Type::array:
        writeHead(out, 4, value.items.size());
        for (const Value &item : value.items)
            write(out, item);
        return;
    case Value::Type::map:
        writeHead(out, 5, value.items.size() / 2);
        for (const Value &item : value.items)
            write(out, item);
        return;
    }
}

class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    {}

    qsizetype position() const { return m_pos; }

    Value read(int depth)
    {
        if (depth > maxCborDepth)
            throw DecodeError("CBOR nested too deeply");
        const auto initial = static_cast<unsigned char>(take(1)[0]);
        const unsigned major = initial >> 5;
        const unsigned info = initial & 0x1f;
        // Must come before argument(): here the low bits are the value itself, so 0xf5 gives 21,
        // true.
        if (major == 7) {
            switch (info) {
            case 20:
                return Value::fromBool(false);
            case 21:
                return Value::fromBool(true);
            case 22:
                return Value{};
            default:
                throw DecodeError("unsupported CBOR simple value");
            }
        }
        const std::uint64_t n = argument(info);
        switch (major) {
        case 0:
            // Value holds signed 64-bit numbers, so the upper half of CBOR's unsigned range has no
            // place in it.
            if (n > std::uint64_t(INT64_MAX))
                throw DecodeError("CBOR integer out of range");
            return Value::fromInt(std::int64_t(n));
        case 1:
            if (n > std::uint64_t(INT64_MAX))
                throw DecodeError("CBOR integer out of range");
            return Value::fromInt(-1 - std::int64_t(n));
        case 2:
        case 3: {
            Value v;
            v.type = major == 2 ? Value::Type::bytes : Value::Type::text;
            v.string = take(length(n));
            return v;
        }
        case 4:
        case 5: {
            Value v = major == 4 ? Value::array() : Value::map();
            // A map's count is in pairs: 3 means six items to read.
            const qsizetype count = length(n) * (major == 5 ? 2 : 1);
            for (qsizetype i = 0; i < count; ++i)
                v.items.push_back(read(depth + 1));
            return v;
        }
        default:
            throw DecodeError("unsupported CBOR type");
        }
    }

private:
    QByteArray take(qsizetype n)
    {
        // Compares with the bytes left rather than adding n to the position, which could overflow.
        if (n < 0 || n > m_data.size() - m_pos)
            throw DecodeError("CBOR data truncated");
        QByteArray out = m_data.mid(m_pos, n);
        m_pos += n;
        return out;
    }

    qsizetype length(std::uint64_t n) const
    {
        // Every element takes at least one byte, so a longer count cannot be real.
        if (n > std::uint64_t(m_data.size() - m_pos))
            throw DecodeError("CBOR data truncated");
        return qsizetype(n);
    }

    std::uint64_t argument(unsigned info)
    {
        if (info < 24)
            return info;
        int bytes = 0;
        switch (info) {
        case 24:
            bytes = 1;
            break;
        case 25:
            bytes = 2;
            break;
        case 26:
            bytes = 4;
            break;
        case 27:
            bytes = 8;
            break;
        default:
            throw DecodeError("indefinite CBOR lengths are not supported");
        }
        // Longer forms than needed are accepted: 0x18 0x05 reads as 5.
        const QByteArray raw = take(bytes);
        std::uint64_t n = 0;
        for (char c : raw)
            n = (n << 8) | static_cast<unsigned char>(c);
        return n;
    }

    // A reference, so the caller's data must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

} // namespace

Value Value::fromInt(std::int64_t value)
{
    Value v;
    v.type = Type::integer;
    v.integer = value;
    return v;
}

Value Value::fromBool(bool value)
{
    Value v;
    v.type = Type::boolean;
    v.boolean = value;
    return v;
}

Value Value::fromBytes(QByteArray value)
{
    Value v;
    v.type = Type::bytes;
    v.string = std::move(value);
    return v;
}

Value Value::fromText(const std::string &value)
{
    Value v;
    v.type = Type::text;
    v.string = QByteArray::fromStdString(value);
    return v;
}

Value Value::array(std::vector<Value> items)
{
    Value v;
    v.type = Type::array;
    v.items = std::move(items);
    return v;
}

Value Value::map()
{
    Value v;
    v.type = Type::map;
    return v;
}

// Does not check that this is a map. Keys are neither sorted nor compared, so a repeated key is
// kept twice.
Value &Value::insert(Value key, Value value)
{
    items.push_back(std::move(key));
    items.push_back(std::move(value));
    return *this;
}

// Returns the first match in insertion order. The pointer refers into `items`, so a later insert
// can invalidate it.
const Value *Value::find(std::int64_t key) const
{
    if (type != Type::map)
        return nullptr;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].type == Type::integer && items[i].integer == key)
            return &items[i + 1];
    }
    return nullptr;
}

const Value *Value::find(const std::string &key) const
{
    if (type != Type::map)
        return nullptr;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].type == Type::text && items[i].string.toStdString() == key)
            return &items[i + 1];
    }
    return nullptr;
}

QByteArray encode(const Value &value)
{
    QByteArray out;
    write(out, value);
    return out;
}

Value decode(const QByteArray &data, qsizetype *consumed)
{
    Reader reader(data);
    Value value = reader.read(0);
    // Reached only when decoding succeeded; on an exception `consumed` keeps its old value.
    if (consumed)
        *consumed = reader.position();
    return value;
}

} // namespace kestrune::cbor
