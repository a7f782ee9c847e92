#pragma once

#include "core/common/errors.h"
#include "core/common/json.h"

#include <QString>

namespace kestrune {

/// A YAML document that cannot be read; the text form is the parser's own description.
class YamlException : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

namespace yaml {

/// Largest YAML document read: far above any real configuration or manifest, and refused
/// before parsing (a parser spends seconds and hundreds of megabytes on tens of megabytes).
inline constexpr qint64 maxDocumentBytes = qint64(2) << 20;

/// Reads the first YAML document as plain values: mappings become objects with text keys,
/// sequences become arrays, plain scalars take the kind the YAML 1.2 core schema gives them
/// (null, boolean, integer, real, else text) and quoted or tagged scalars stay text. An empty
/// document is null. Throws YamlException, also for a text over maxDocumentBytes.
Json parse(const QString &text);

/// The value the YAML 1.2 core schema gives a plain (unquoted, untagged) scalar: "~", "null"
/// and "" are null; "true"/"false" (also capitalised or upper case) booleans; decimal, "0o"
/// octal and "0x" hex integers; decimal and exponent reals with ".inf" and ".nan"; anything
/// else text.
Json plainScalar(const QString &text);

} // namespace yaml
} // namespace kestrune
