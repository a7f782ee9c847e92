#include "await.h"
#include "session_fixture.h"
#include "test_main.h"

#include "core/runtime/installation_settings.h"
#include "core/session/user_session.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace kestrune;
using namespace kestrune::test;

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

/// The test daemon as a child process on a fixed loopback port. Like the real daemon it keeps
/// its accounts and tokens in its data folder across starts, unless that data is reset.
class TestDaemon
{
public:
    explicit TestDaemon(quint16 port)
        : m_port(port)
    {}
    ~TestDaemon() { stop(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

    /// Starts the daemon and completes once it listens.
    QCoro::Task<> start()
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QString::number(m_port));
        env.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), installation::developmentToken());
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), m_data.path());
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QStandardPaths::findExecutable(QStringLiteral("node")),
                         {QStringLiteral("runtime/dist/index.js")});
        QByteArray output;
        QDeadlineTimer deadline(15000);
        while (!output.contains("listening on") && !deadline.hasExpired() && isRunning()) {
            co_await delay(std::chrono::milliseconds(50));
            output += m_process->readAll();
        }
        if (!output.contains("listening on"))
            throw std::runtime_error("test daemon did not start: " + output.toStdString());
    }
    /// Forgets the accounts and tokens kept for the next start (a daemon whose data was reset).
    void resetAccounts() { QFile::remove(m_data.filePath(QStringLiteral("accounts.json"))); }
    void stop()
    {
        if (!isRunning())
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

private:
    quint16 m_port;
    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
};

} // namespace

class TestSessionDaemon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kioskSurvivesAColdStart()
    {
        SessionFixture f;
        TestDaemon daemon(freeLoopbackPort());
        f.runtimeUrl = daemon.url();
        // The hosted daemon comes up only when the session waits for it, as at a real start.
        f.waitForRuntime = [&]() -> QCoro::Task<> {
            if (!daemon.isRunning())
                return daemon.start();
            return nextTick();
        };

        f.start();
        await(f.session()->ready());
        await(f.session()->enableKioskMode());
        QVERIFY(f.session()->state().state == UserSessionState::kiosk);
        const QString tenant = *f.session()->state().kioskUserId;
        const QString firstToken = f.storage->contents().value(QStringLiteral("kiosk:auth_token"));

        // The program ends and the daemon with it; the next start finds no daemon running, and
        // one whose data was reset meanwhile.
        f.container.reset();
        daemon.stop();
        QVERIFY(!daemon.isRunning());
        daemon.resetAccounts();

        f.start();
        await(f.session()->ready());
        QCOMPARE(f.session()->state(), UserSession::kiosk(tenant));
        QCOMPARE(f.activeUserId(), tenant);
        // The fresh daemon did not know the old token: the tenant was linked again.
        const QString secondToken = f.storage->contents().value(QStringLiteral("kiosk:auth_token"));
        QVERIFY(!secondToken.isEmpty());
        QVERIFY(secondToken != firstToken);
        QCOMPARE(f.storage->contents().value(QStringLiteral("user:") + tenant +
                                             QStringLiteral(":runtime_token")),
                 secondToken);
    }

    void accountIsCreatedSignedOutAndRestored()
    {
        SessionFixture f;
        TestDaemon daemon(freeLoopbackPort());
        f.runtimeUrl = daemon.url();
        await(daemon.start());

        f.start();
        await(f.session()->ready());
        QCOMPARE(f.session()->state(), UserSession::unauthenticated());
        const LocalUserAccount created =
            await(f.session()->createAccount(QStringLiteral("Dana"), false, QStringLiteral("pw"),
                                             QStringLiteral("4321"), QStringLiteral("Dana")));
        QCOMPARE(f.activeUserId(), created.id);

        // A restart within the unlock window restores the account without credentials.
        f.container.reset();
        f.start();
        await(f.session()->ready());
        QCOMPARE(f.session()->state().user, created);

        await(f.session()->signOut());
        f.container.reset();
        f.start();
        await(f.session()->ready());
        QCOMPARE(f.session()->state(), UserSession::unauthenticated());
        QVERIFY(await(f.session()->login(QStringLiteral("dana"), std::nullopt,
                                         QStringLiteral("4321"), false)));
        QCOMPARE(f.activeUserId(), created.id);
    }

    void restartAfterAddUserNeverReopensTheCreator()
    {
        SessionFixture f;
        TestDaemon daemon(freeLoopbackPort());
        f.runtimeUrl = daemon.url();
        await(daemon.start());

        f.start();
        await(f.session()->ready());
        const LocalUserAccount ann =
            await(f.session()->createAccount(QStringLiteral("Ann"), false, QStringLiteral("pw"),
                                             std::nullopt, QStringLiteral("ann")));
        // Ann adds Bea, who is signed in in her place.
        const LocalUserAccount bea =
            await(f.session()->createAccount(QStringLiteral("Bea"), false, QStringLiteral("pw2"),
                                             std::nullopt, QStringLiteral("bea")));
        QCOMPARE(f.activeUserId(), bea.id);
        QVERIFY(!f.storage->contents().contains(UserCredentialStore::sessionUnlockedKey(ann.id)));

        // Ann comes first in users.json: the restart must still not open her account.
        f.container.reset();
        f.start();
        await(f.session()->ready());
        QCOMPARE(f.session()->state().user, bea);
        QCOMPARE(f.activeUserId(), bea.id);
    }
};

KESTRUNE_TEST(TestSessionDaemon)
#include "tst_session_daemon.moc"
