#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/installation_settings.h"
#include "core/services/runtime_connection_notifier.h"

#include "await.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace kestrune::test {

/// The Node.js test daemon on an ephemeral loopback port, with its control interface.
class AutomationDaemon
{
public:
    AutomationDaemon()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        env.insert(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), installation::developmentToken());
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                        {QStringLiteral("runtime/dist/index.js")});
        QByteArray output;
        const QRegularExpression listening(QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            output += m_process.readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_url = match.captured(1);
                break;
            }
        }
    }
    ~AutomationDaemon()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isRunning() const { return !m_url.isEmpty(); }
    QString url() const { return m_url; }

    /// A request to the daemon (the control interface needs no token); the reply's JSON.
    QJsonDocument call(const QByteArray &method, const QString &path,
                       const QJsonObject &body = {}) const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_url + path));
        request.setRawHeader("Authorization",
                             "Bearer " + installation::developmentToken().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.sendCustomRequest(
            request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    /// "METHOD path" of every request since the last clear, with their bodies.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        const QJsonDocument doc = call("GET", QStringLiteral("/__test/requests"));
        const QJsonArray array =
            doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("requests")).toArray();
        for (const auto &value : array)
            list << value.toObject();
        return list;
    }
    QStringList requestLines() const
    {
        QStringList lines;
        for (const QJsonObject &r : requests())
            lines << r.value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                         r.value(QStringLiteral("path")).toString();
        return lines;
    }
    void clearRequests() const { call("DELETE", QStringLiteral("/__test/requests")); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_url;
};

/// A signed-in user's container over a real database in a temporary directory, connected to
/// the given daemon.
class AutomationHarness
{
public:
    explicit AutomationHarness(const QString &daemonUrl)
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
        RuntimeConfig config;
        config.enabled = true;
        config.url = daemonUrl;
        config.authToken = installation::developmentToken();
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    /// Pulls the daemon's data into the store, as a synchronisation after sign-in does.
    void sync()
    {
        auto store = container.read(runtimeConfigStoreProvider);
        const RuntimeConfig config = await(store->load());
        await(container.notifier(runtimeConnectionProvider)->sync(config));
    }

    TempDataDir home;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // After the storage, so that it ends first.
    Container container;
};

} // namespace kestrune::test
