#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/http_client.h"
#include "modules/settings/settings_backend.h"
#include "shared/widgets/kestrune_messenger.h"

#include "await.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kestrune::test {

inline const QString kBootstrapToken = QStringLiteral("settings-bootstrap-token-0123456789");

/// The test daemon on a loopback address and port of its own, stopped with the test.
class SettingsDaemon
{
public:
    ~SettingsDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// The base URL once it listens; port 0 takes a free one.
    QString start(const QString &host = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QString::number(port));
        env.insert(QStringLiteral("KESTRUNE_TEST_HOST"), host);
        env.insert(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), kBootstrapToken);
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
        env.insert(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                        {QStringLiteral("runtime/dist/index.js")});
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        QString output;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(50);
            output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch()) {
                url = match.captured(1);
                return url;
            }
        }
        qWarning().noquote() << output;
        return {};
    }

    /// A JSON request to the daemon with the given bearer token (none for the control routes).
    Json call(const QByteArray &method, const QString &path, const Json &body = Json(),
              const QString &token = kBootstrapToken)
    {
        HttpRequest request;
        request.method = method;
        request.url = url + path;
        if (!token.isEmpty())
            request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
        if (!body.is_null())
            request.json = body;
        auto client = createHttpClient();
        const HttpResponse response = await(client->send(request));
        return response.body;
    }

    QString url;

private:
    QTemporaryDir m_data;
    QProcess m_process;
};

/// The settings backend the product builds, over a real user database in a temporary
/// directory and an in-memory keychain. The user "u1" is active.
class SettingsHarness
{
public:
    SettingsHarness()
    {
        auto secure = storage;
        container.overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container.overrideWithValue(kioskModeStoreProvider,
                                    std::make_shared<KioskModeStore>(secure));
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        backend = SettingsBackend::fromContainer(container);
        // Reading the session would start its restore, which signs the test user out: the
        // session's answers are given here.
        backend.kioskReadOnly = [] { return false; };
        backend.signedInUserId = [] { return std::optional<QString>(QStringLiteral("u1")); };
    }

    /// Stores a connection for u1.
    void configure(const QString &url, std::optional<QString> token, bool enabled = true)
    {
        RuntimeConfig config;
        config.enabled = enabled;
        config.url = url;
        config.authToken = std::move(token);
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    TempDataDir home;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // After the storage, so that it ends first.
    Container container;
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
