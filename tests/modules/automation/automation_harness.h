#pragma once

#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/installation_settings.h"
#include "core/session/runtime_connection_notifier.h"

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

/// The Node.js test daemon on an ephemeral loopback port, with its control interface and
/// without media; started by the constructor.
class AutomationDaemon : public SeededDaemon
{
public:
    AutomationDaemon()
        : SeededDaemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR))
    {
        setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        setEnv(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
        startAndWait();
    }

    bool isRunning() const { return !url().isEmpty(); }

    /// A request to the daemon (the control interface needs no token); the reply's JSON.
    QJsonDocument call(const QByteArray &method, const QString &path,
                       const QJsonObject &body = {}) const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(url() + path));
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
};

/// A signed-in user's container over a real database in a temporary directory, connected to
/// the given daemon.
class AutomationHarness : public SignedInUser
{
public:
    explicit AutomationHarness(const QString &daemonUrl) { saveConnection(daemonUrl); }

    /// Pulls the daemon's data into the store, as a synchronisation after sign-in does.
    void sync()
    {
        auto store = container.read(runtimeConfigStoreProvider);
        const RuntimeConfig config = await(store->load());
        await(container.notifier(runtimeConnectionProvider)->sync(config));
    }
};

} // namespace kestrune::test
