/*
 * Builds the two version lines of the sign-in footer. The client line comes straight from the
 * application object, while load() starts a detached coroutine that asks the backend for the
 * runtime's version, stores it and emits changed().
 */
#include "app/auth_version_footer_model.h"

#include "app/auth_page_backend.h"
#include "core/common/async.h"
#include "core/common/first_frame_gate.h"

#include <QCoreApplication>
#include <QPointer>

namespace kestrune {

AuthVersionFooterModel::AuthVersionFooterModel(QObject *parent)
    : QObject(parent)
{}

QString AuthVersionFooterModel::line(const QString &prefix, const std::optional<QString> &value)
{
    // Blank counts as missing, but a real value is shown untrimmed: "1.2" gives prefix + "1.2",
    // and "  " gives prefix + "—".
    if (!value || value->trimmed().isEmpty())
        return prefix + QStringLiteral("—");
    return prefix + *value;
}

QString AuthVersionFooterModel::clientLine() const
{
    return line(QStringLiteral("Client version "), QCoreApplication::applicationVersion());
}

QString AuthVersionFooterModel::runtimeLine() const
{
    return line(QStringLiteral("Runtime version "), m_runtimeVersion);
}

void AuthVersionFooterModel::load()
{
    detach(loadRuntimeVersion());
}

QCoro::Task<> AuthVersionFooterModel::loadRuntimeVersion()
{
    QPointer<AuthVersionFooterModel> self(this);
    // Asking may start the hosted daemon: not before the window has shown its first frame.
    co_await FirstFrameGate::wait();
    if (!self)
        co_return;
    // Fetched after the wait, so a backend installed in the meantime is the one asked.
    const AuthPageBackend &backend = authPageBackend();
    std::optional<QString> version;
    if (backend.runtimeVersion) {
        try {
            version = co_await backend.runtimeVersion();
        } catch (...) {
            // The footer shows "—" for a daemon that cannot be asked.
            version.reset();
        }
    }
    if (!self)
        co_return;
    // Assigned even when empty, so a failed repeat replaces an earlier version with "—".
    m_runtimeVersion = version;
    Q_EMIT changed();
}

} // namespace kestrune
