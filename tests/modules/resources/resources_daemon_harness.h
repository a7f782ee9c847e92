#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/installation_settings.h"
#include "modules/resources/resources_backend.h"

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
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace kestrune::test {

/// The test daemon on an ephemeral loopback port with its seeded home, stopped with the test.
class ResourcesDaemon
{
public:
    ~ResourcesDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// Starts it and gives its base URL once it listens.
    QString start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        env.insert(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), installation::developmentToken());
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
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
            m_process.waitForReadyRead(100);
            output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch()) {
                m_url = match.captured(1);
                return m_url;
            }
        }
        qWarning("test daemon did not start: %s", qPrintable(output));
        return {};
    }

    /// The seeded home's areas as the console's store keeps them (they live in the console).
    QJsonArray homeAreas() const
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(m_url + QStringLiteral("/__test/home"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const QJsonObject home = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return home.value(QStringLiteral("areas")).toArray();
    }

    QString url() const { return m_url; }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_url;
};

/// A signed-in user's container whose connection points at the test daemon: the resources
/// pages' production backend over a real store.
class ResourcesHarness
{
public:
    ResourcesHarness()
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
        backend = ResourcesBackend::fromContainer(container);
    }

    /// Points the user's connection at the daemon and pulls its data through the backend's
    /// own synchronisation.
    void connectAndSync(const QString &url)
    {
        RuntimeConfig config;
        config.enabled = true;
        config.url = url;
        config.authToken = installation::developmentToken();
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
        await(backend.sync());
    }

    /// Stores the seeded home's areas and their assignments.
    void storeAreas(const QJsonArray &areas)
    {
        auto repository = container.read(areaRepositoryProvider);
        for (const QJsonValue &value : areas) {
            const QJsonObject o = value.toObject();
            AreaModel area;
            area.id = o.value(QStringLiteral("id")).toString();
            area.name = o.value(QStringLiteral("name")).toString();
            if (o.value(QStringLiteral("description")).isString())
                area.description = o.value(QStringLiteral("description")).toString();
            await(repository->upsert(area));
            for (const QJsonValue &id : o.value(QStringLiteral("resource_ids")).toArray())
                await(repository->assignResource(area.id, id.toString()));
        }
    }

    TempDataDir home;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    Container container;
    ResourcesBackend backend;
};

} // namespace kestrune::test
