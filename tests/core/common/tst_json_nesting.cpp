#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/database/model_mappers.h"
#include "core/database/tables/resources_table.h"
#include "core/events/app_event_bus.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/runtime_websocket_client.h"

#include <QWebSocket>
#include <QWebSocketServer>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// An array nested `depth` levels deep around a small object: about 2 bytes a level.
QByteArray nestedDocument(int depth)
{
    return QByteArray(depth, '[') + R"({"id":"r1"})" + QByteArray(depth, ']');
}

/// The failure text of a call, or "(no failure)".
template<typename F> QString failureText(F &&call)
{
    try {
        call();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("(no failure)");
}

/// A resource list as the daemon sends it, with `document` as the one item's metadata.
QByteArray resourceList(const QByteArray &document)
{
    return R"({"resources":[{"id":"r1","metadata":)" + document + "}]}";
}

/// What each way in does with the document: the failure text, or "(no failure)".
QString readThrough(const QString &entry, const QByteArray &document)
{
    if (entry == QLatin1String("REST reply")) {
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/resources"),
                          FakeReply::jsonText(resourceList(document)));
        RuntimeApiClient client(createHttpClient());
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        return failureText([&] { await(client.getResources(config)); });
    }
    if (entry == QLatin1String("event message")) {
        // The socket's messages reach the bus, or are dropped; a plain message sent after
        // shows that the connection lived on.
        QWebSocketServer server(QStringLiteral("daemon"), QWebSocketServer::NonSecureMode);
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [&server, document] {
            QWebSocket *socket = server.nextPendingConnection();
            socket->sendTextMessage(QString::fromUtf8(R"({"type":"x","data":)" + document + "}"));
            socket->sendTextMessage(QStringLiteral(R"({"type":"after"})"));
        });
        auto bus = std::make_shared<AppEventBus>();
        QStringList types;
        const AppEventSubscription subscription = bus->subscribe([&types](const AppEvent &e) {
            types << json::qs(e.data.value("type", std::string()));
        });
        auto client = std::make_shared<RuntimeWebSocketClient>(bus);
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        await(client->connect(RuntimeConfig{true, url, QStringLiteral("t")}));
        QTest::qWaitFor([&types] { return types.contains(QStringLiteral("after")); }, 5000);
        await(client->disconnect());
        if (!types.contains(QStringLiteral("after")))
            return QStringLiteral("the connection ended");
        return types.contains(QStringLiteral("x")) ? QStringLiteral("(no failure)")
                                                   : QStringLiteral("dropped");
    }
    // A JSON column read back from the store.
    db::Resource row;
    row.id = QStringLiteral("r1");
    row.metadataJson = QString::fromUtf8(document);
    row.stateJson = QStringLiteral("{}");
    row.healthSummaryJson = QStringLiteral("{}");
    return failureText([&] { ModelMappers::toResource(row, {}); });
}

} // namespace

/// Documents nested past the limit are refused wherever outside or stored JSON is read,
/// with a clear reason and without a crash; documents at the limit still read.
class TestJsonNesting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void limitIsFoundOutsideStrings()
    {
        const int limit = json::maxNestingDepth;
        QVERIFY(!json::exceedsNesting(QByteArray(limit, '[') + QByteArray(limit, ']')));
        QVERIFY(json::exceedsNesting(QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']')));
        QVERIFY(json::exceedsNesting(QByteArray(limit + 1, '{')));
        // Brackets inside strings, escaped quotes included, are text.
        QVERIFY(!json::exceedsNesting("[\"" + QByteArray(1000, '[') + "\\\"\"]"));
        QVERIFY(json::exceedsNesting("[\"\\\"\"," + QByteArray(limit, '[')));
        QCOMPARE(failureText([] { json::parse(nestedDocument(20000)); }),
                 QStringLiteral("FormatException: JSON nested deeper than 256 levels"));
        QVERIFY(!json::tryParse(nestedDocument(20000)));
        QVERIFY(json::tryParse(nestedDocument(100)));
    }

    void everyWayInRefusesDeepDocuments_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("expected");
        const QString restFailure =
            QStringLiteral("The reply is JSON nested deeper than 256 levels (status 200).");
        const QString storedFailure =
            QStringLiteral("FormatException: JSON nested deeper than 256 levels");
        QTest::newRow("REST reply, 20000 levels") << "REST reply" << 20000 << restFailure;
        QTest::newRow("REST reply, 100 levels") << "REST reply" << 100 << "(no failure)";
        QTest::newRow("event message, 20000 levels") << "event message" << 20000 << "dropped";
        QTest::newRow("event message, 100 levels") << "event message" << 100 << "(no failure)";
        QTest::newRow("stored column, 20000 levels") << "stored column" << 20000 << storedFailure;
        QTest::newRow("stored column, 100 levels") << "stored column" << 100 << "(no failure)";
    }

    void everyWayInRefusesDeepDocuments()
    {
        QFETCH(QString, entry);
        QFETCH(int, depth);
        QFETCH(QString, expected);
        QCOMPARE(readThrough(entry, nestedDocument(depth)), expected);
    }
};

KESTRUNE_TEST(TestJsonNesting)
#include "tst_json_nesting.moc"
