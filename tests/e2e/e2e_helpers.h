#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// What the end-to-end tests share: a private copy of the test daemon and its request log.
namespace kestrune::test {

/// Turns every provider plugin on in a data folder before the console starts: a first install
/// starts with them off, and the providers of a plugin that is off are left out.
inline bool enableAllPlugins(const QString &dataPath)
{
    if (!QDir().mkpath(dataPath))
        return false;
    QFile preferences(dataPath + QStringLiteral("/plugin-preferences.json"));
    if (!preferences.open(QIODevice::WriteOnly))
        return false;
    return preferences.write("{\"disabled\":[],\"initialized\":true}\n") > 0;
}

// Copies the test daemon's tree so that nothing it writes lands in the source tree.
inline bool copyTree(const QString &from, const QString &to)
{
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (entry.fileName() == QLatin1String("test"))
                continue;
            if (!copyTree(entry.filePath(), target))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

inline QList<QJsonObject> daemonRequests()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:7420/__test/requests"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    QList<QJsonObject> list;
    const QJsonArray array =
        doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("requests")).toArray();
    for (const auto &value : array)
        list << value.toObject();
    return list;
}

/// The test daemon's own view of itself (pid, health, ...).
inline QJsonObject daemonState()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:7420/__test/state"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return state;
}

/// Posts a JSON object to the test daemon (its control interface needs no token) and gives
/// the reply's object.
inline QJsonObject postToDaemon(const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:7420") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson());
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonObject result = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return result;
}

} // namespace kestrune::test
