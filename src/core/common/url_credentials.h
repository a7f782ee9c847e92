#pragma once

#include <QString>

namespace kestrune {

/// The text with the user information of every URL in it ("rtsp://admin:secret@cam/", also
/// with JSON's escaped slashes, an unencoded "/", "?", "#" or blank in the password,
/// "admin:secret@cam" or "DOMAIN\user:secret@cam" without a scheme, and a whole URL
/// percent-encoded in a query) replaced by "***" ("rtsp://***@cam/"); also the values of
/// "password=" query parameters and of a Basic or Bearer "Authorization". For text from
/// libraries (libmpv, Qt's network errors) and daemons that is shown or logged: a camera's
/// stream address often carries its password. `mask` stands in for what is hidden.
QString withoutUrlCredentials(const QString &text, const QString &mask = QStringLiteral("***"));

} // namespace kestrune
