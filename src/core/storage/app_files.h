#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestrune {

/// The application's data directory ("Kestrune" in the platform's application-support
/// directory, $XDG_DATA_HOME on Linux).
class AppFiles
{
public:
    /// Creates the data directory (with missing parents) and gives it, or the data directory
    /// joined with `relative` when that is given and not empty; nothing is created for
    /// `relative`. Fails when there is no application-support directory or it cannot be made.
    static QCoro::Task<QString> kestruneSupportPath(std::optional<QString> relative = {});
    /// kestruneSupportPath done on the calling thread.
    static QString kestruneSupportPathNow(const std::optional<QString> &relative = {});
    /// The data directory's path, not created; empty when there is no application-support
    /// directory.
    static QString dataDirectory();
};

} // namespace kestrune
