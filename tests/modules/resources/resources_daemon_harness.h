#pragma once

#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "modules/resources/resources_backend.h"

#include "await.h"
#include "seeded_daemon.h"
#include "signed_in_user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

namespace kestrune::test {

/// The test daemon with its seeded home and its control interface, without media.
class ResourcesDaemon : public SeededDaemon
{
public:
    ResourcesDaemon()
        : SeededDaemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR))
    {
        setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
    }

    /// The seeded home's areas as the console's store keeps them (they live in the console).
    QJsonArray homeAreas() const
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(url() + QStringLiteral("/__test/home"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const QJsonObject home = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return home.value(QStringLiteral("areas")).toArray();
    }
};

/// A signed-in user's container whose connection points at the test daemon: the resources
/// pages' production backend over a real store.
class ResourcesHarness : public SignedInUser
{
public:
    ResourcesHarness() { backend = ResourcesBackend::fromContainer(container); }

    /// Points the user's connection at the daemon and pulls its data through the backend's
    /// own synchronisation.
    void connectAndSync(const QString &url)
    {
        saveConnection(url);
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

    ResourcesBackend backend;
};

} // namespace kestrune::test
