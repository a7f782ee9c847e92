#include "await.h"
#include "core/common/errors.h"
#include "core/hosting/local_network_cidr.h"
#include "core/hosting/server_mode_store.h"
#include "core/storage/app_files_io.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using test::await;

namespace {

using Scope = ServerModeAllowScope;
using Interfaces = QList<QList<QHostAddress>>;

QHostAddress ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text));
}

} // namespace

class TestServerMode : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    const ServerModeStore m_store{};

    QString filePath() const
    {
        return m_temp->kestruneDataPath() + QStringLiteral("/server-mode.json");
    }
    void putFile(const QByteArray &bytes)
    {
        QDir().mkpath(m_temp->kestruneDataPath());
        QFile file(filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        QVERIFY(m_temp->isValid());
    }
    void cleanup() { m_temp.reset(); }

    void loadsStoredOrDefaultSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("scope");
        QTest::addColumn<std::optional<QString>>("cidr");

        const int local = int(Scope::localSubnet);
        const int anywhere = int(Scope::anywhere);
        const std::optional<QString> none;
        QTest::newRow("missing") << QByteArray() << false << local << none;
        QTest::newRow("full")
            << QByteArray(
                   R"({"enabled":true,"allow_scope":"anywhere","resolved_allow_cidr":"10.0.0.0/24"})")
            << true << anywhere << std::optional(QStringLiteral("10.0.0.0/24"));
        QTest::newRow("enabled as text")
            << QByteArray(R"({"enabled":"true","allow_scope":"anywhere"})") << false << anywhere
            << none;
        QTest::newRow("enabled as number")
            << QByteArray(R"({"enabled":1})") << false << local << none;
        QTest::newRow("unknown scope")
            << QByteArray(R"({"enabled":true,"allow_scope":"Anywhere"})") << true << local << none;
        QTest::newRow("null scope")
            << QByteArray(R"({"enabled":true,"allow_scope":null})") << true << local << none;
        QTest::newRow("numeric scope")
            << QByteArray(R"({"enabled":true,"allow_scope":1,"resolved_allow_cidr":"10.0.0.0/24"})")
            << false << local << none;
        QTest::newRow("list cidr")
            << QByteArray(R"({"enabled":true,"resolved_allow_cidr":[]})") << false << local << none;
        QTest::newRow("not JSON") << QByteArray("{\"enabled\":tru") << false << local << none;
        QTest::newRow("array") << QByteArray("[true]") << false << local << none;
        QTest::newRow("empty") << QByteArray("\n") << false << local << none;
    }
    void loadsStoredOrDefaultSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QFETCH(int, scope);
        QFETCH(std::optional<QString>, cidr);
        if (!content.isEmpty())
            putFile(content);

        const ServerModeConfig config = await(m_store.load());
        QCOMPARE(config, (ServerModeConfig{enabled, Scope(scope), cidr}));
        // A file that cannot be read is kept whole beside itself; any other stays as it is.
        QFile damaged(filePath() + QStringLiteral(".damaged"));
        const QByteArray kept = damaged.open(QIODevice::ReadOnly) ? damaged.readAll() : fileBytes();
        QCOMPARE(kept, content.isEmpty() ? QByteArray("<missing>") : content);
    }

    void savesCompactJson()
    {
        QVERIFY(QDir(m_temp->dataHome()).removeRecursively());
        await(m_store.save({true, Scope::localSubnet, QStringLiteral("192.168.1.0/24")}));
        QCOMPARE(fileBytes(), QByteArray(R"({"enabled":true,"allow_scope":"localSubnet",)"
                                         R"("resolved_allow_cidr":"192.168.1.0/24"})"
                                         "\n"));
        await(m_store.save({false, Scope::anywhere, std::nullopt}));
        QCOMPARE(fileBytes(), QByteArray("{\"enabled\":false,\"allow_scope\":\"anywhere\"}\n"));
        QCOMPARE(await(m_store.load()), (ServerModeConfig{false, Scope::anywhere, std::nullopt}));
    }

    void copyWithNeverClearsTheCidr()
    {
        const ServerModeConfig stored{true, Scope::anywhere, QStringLiteral("10.1.2.0/24")};
        QCOMPARE(stored.copyWith(), stored);
        QCOMPARE(stored.copyWith(QStringLiteral("10.9.9.0/24")),
                 (ServerModeConfig{true, Scope::anywhere, QStringLiteral("10.9.9.0/24")}));
        QCOMPARE(ServerModeConfig{}.copyWith(), ServerModeConfig{});
    }

    void allowCidrs_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("scope");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("detected");
        QTest::addColumn<QStringList>("cidrs");

        const int local = int(Scope::localSubnet);
        const int anywhere = int(Scope::anywhere);
        const std::optional<QString> none;
        const std::optional<QString> stored = QStringLiteral("10.0.0.0/24");
        const std::optional<QString> detected = QStringLiteral("192.168.1.0/24");
        const QStringList loopback{QStringLiteral("127.0.0.1/32")};

        QTest::newRow("off, local") << false << local << stored << detected << QStringList();
        QTest::newRow("off, anywhere") << false << anywhere << stored << detected << QStringList();
        QTest::newRow("anywhere") << true << anywhere << stored << detected
                                  << QStringList{QStringLiteral("0.0.0.0/0")};
        QTest::newRow("stored wins") << true << local << stored << detected << QStringList{*stored};
        QTest::newRow("detected") << true << local << none << detected << QStringList{*detected};
        QTest::newRow("trimmed") << true << local << std::optional(QStringLiteral(" 10.0.0.0/24\n"))
                                 << none << QStringList{*stored};
        QTest::newRow("nothing known") << true << local << none << none << loopback;
        QTest::newRow("blank stored hides detected")
            << true << local << std::optional(QStringLiteral("  ")) << detected << loopback;
        QTest::newRow("blank detected")
            << true << local << none << std::optional(QStringLiteral("")) << loopback;
    }
    void allowCidrs()
    {
        QFETCH(bool, enabled);
        QFETCH(int, scope);
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, detected);
        QFETCH(QStringList, cidrs);
        QCOMPARE((ServerModeConfig{enabled, Scope(scope), stored}.allowCidrs(detected)), cidrs);
    }

    void maskedCidr_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("cidr");

        QTest::newRow("/24") << "192.168.1.37" << 24 << "192.168.1.0/24";
        QTest::newRow("/16") << "10.1.2.3" << 16 << "10.1.0.0/16";
        QTest::newRow("/0") << "10.1.2.3" << 0 << "0.0.0.0/0";
        QTest::newRow("/32") << "10.1.2.3" << 32 << "10.1.2.3/32";
        QTest::newRow("/1") << "200.1.2.3" << 1 << "128.0.0.0/1";
        QTest::newRow("/27") << "172.16.5.77" << 27 << "172.16.5.64/27";
    }
    void maskedCidr()
    {
        QFETCH(QString, address);
        QFETCH(int, prefix);
        QFETCH(QString, cidr);
        QCOMPARE(ipv4Cidr(QHostAddress(address).toIPv4Address(), prefix), cidr);
    }

    void detectsTheFirstUsableIpv4Address_data()
    {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<std::optional<QString>>("subnet");

        QTest::newRow("none") << Interfaces{} << std::optional<QString>();
        QTest::newRow("loopback only")
            << Interfaces{{ip("127.0.0.1"), ip("::1")}} << std::optional<QString>();
        QTest::newRow("plain") << Interfaces{{ip("192.168.1.37")}}
                               << std::optional(QStringLiteral("192.168.1.0/24"));
        QTest::newRow("skips IPv6, link-local and loopback")
            << Interfaces{{ip("fe80::1"), ip("2001:db8::5")},
                          {ip("169.254.10.20"), ip("127.0.1.1")},
                          {ip("10.20.30.40"), ip("192.168.1.37")}}
            << std::optional(QStringLiteral("10.20.30.0/24"));
        QTest::newRow("interface order wins")
            << Interfaces{{}, {ip("172.16.0.9")}, {ip("192.168.1.37")}}
            << std::optional(QStringLiteral("172.16.0.0/24"));
    }
    void detectsTheFirstUsableIpv4Address()
    {
        QFETCH(Interfaces, interfaces);
        QFETCH(std::optional<QString>, subnet);
        QCOMPARE(await(detectLocalSubnetCidr([interfaces] { return interfaces; })), subnet);
    }

    void storeEntryIsOneConstantInstance()
    {
        Container first;
        Container second;
        const auto store = first.read(serverModeStoreProvider);
        QVERIFY(store);
        QCOMPARE(second.read(serverModeStoreProvider), store);
    }
};

KESTRUNE_TEST(TestServerMode)
#include "tst_server_mode.moc"
