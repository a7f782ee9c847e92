#pragma once

#include <QString>

namespace kestrune {

/// The text with the user information of every URL in it ("rtsp://admin:secret@cam/", also
/// with JSON's escaped slashes, and "admin:secret@cam" without a scheme)
/// replaced by "***" ("rtsp://***@cam/"). For text from libraries (libmpv, Qt's network
/// errors) that is shown or logged: a camera's stream address often carries its password.
/// `mask` stands in for the user information.
QString withoutUrlCredentials(const QString &text, const QString &mask = QStringLiteral("***"));

} // namespace kestrune
