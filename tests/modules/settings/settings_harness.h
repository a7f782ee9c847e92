#pragma once

#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/http_client.h"
#include "modules/settings/settings_backend.h"
#include "shared/widgets/kestrune_messenger.h"

#include "await.h"
#include "seeded_daemon.h"
#include "signed_in_user.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace kestrune::test {

inline const QString kBootstrapToken = QStringLiteral("settings-bootstrap-token-0123456789");

/// The test daemon on a loopback address and port of its own, with its control interface,
/// without media, and the bootstrap token.
class SettingsDaemon : public SeededDaemon
{
public:
    SettingsDaemon()
        : SeededDaemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR))
    {
        setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        setEnv(QStringLiteral("KESTRUNE_AUTH_TOKEN"), kBootstrapToken);
        setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        setEnv(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
    }

    /// The base URL once it listens; port 0 takes a free one.
    QString start(const QString &host = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        setEnv(QStringLiteral("KESTRUNE_TEST_HOST"), host);
        setEnv(QStringLiteral("KESTRUNE_TEST_PORT"), QString::number(port));
        return startAndWait();
    }

    /// A JSON request to the daemon with the given bearer token (none for the control routes).
    Json call(const QByteArray &method, const QString &path, const Json &body = Json(),
              const QString &token = kBootstrapToken)
    {
        HttpRequest request;
        request.method = method;
        request.url = url() + path;
        if (!token.isEmpty())
            request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
        if (!body.is_null())
            request.json = body;
        auto client = createHttpClient();
        const HttpResponse response = await(client->send(request));
        return response.body;
    }
};

/// The settings backend the product builds, over a real user database in a temporary
/// directory and an in-memory keychain. The user "u1" is active.
class SettingsHarness : public SignedInUser
{
public:
    SettingsHarness()
    {
        backend = SettingsBackend::fromContainer(container);
        // Reading the session would start its restore, which signs the test user out: the
        // session's answers are given here.
        backend.kioskReadOnly = [] { return false; };
        backend.signedInUserId = [] { return std::optional<QString>(QStringLiteral("u1")); };
    }

    /// Stores a connection for u1.
    void configure(const QString &url, std::optional<QString> token, bool enabled = true)
    {
        saveConnection(url, std::move(token), enabled);
    }

    SettingsBackend backend;
};

/// The snack bars shown while it lives.
class SnackBars
{
public:
    SnackBars()
        : m_spy(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested)
    {
        KestruneMessenger::instance()->attachHost();
    }
    ~SnackBars() { KestruneMessenger::instance()->detachHost(); }
    QStringList texts() const
    {
        QStringList list;
        for (const QList<QVariant> &args : m_spy)
            list << args.at(0).toString();
        return list;
    }
    QString last() const { return m_spy.isEmpty() ? QString() : texts().last(); }

private:
    QSignalSpy m_spy;
};

/// Waits until the condition holds (or five seconds pass).
template<typename F> bool eventually(F condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace kestrune::test
