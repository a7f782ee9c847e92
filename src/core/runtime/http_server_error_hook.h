#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace kestrune {

/// A request that the server answered with a status from 500 to 599.
struct HttpServerError
{
    QByteArray method;
    QUrl url;
    int status = 0;
};

using HttpServerErrorHook = std::function<void(const HttpServerError &)>;

/// Installs the one process-wide watcher of server errors (the crash reporter); an empty hook
/// removes it. Only clients whose options turn serverErrorHook on are watched. The hook only
/// observes: it runs before the failure is thrown and what it does never reaches the caller.
void setHttpServerErrorHook(HttpServerErrorHook hook);

/// Passes one server error to the hook, if any; swallows whatever the hook throws.
void notifyHttpServerError(const QByteArray &method, const QUrl &url, int status) noexcept;

} // namespace kestrune
