#pragma once

#include <QString>

#include <functional>

namespace kestrune {

/// Makes a new random id.
using UuidGenerator = std::function<QString()>;

/// A random version-4 UUID: 36 lower-case characters, no braces.
QString uuidV4();

} // namespace kestrune
