/*
 * Checks how kiosk sessions decide whether configuration is hidden, read-only or normal. A
 * scripted session replaces the real one in the container; tests push states through `become()`
 * and read the derived providers straight afterwards, without spinning the event loop. Outside a
 * kiosk neither restriction applies; inside one, configuration is hidden while the preview flag is
 * off and read-only while it is on.
 */
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/providers/kiosk_ui_providers.h"
#include "core/session/user_session.h"
#include "test_main.h"

using namespace kestrune;

namespace {

/// A session that changes only when told to: no restore, no daemon.
class ScriptedSession : public UserSessionNotifier
{
public:
    using UserSessionNotifier::UserSessionNotifier;
    void become(UserSession session) { setSession(std::move(session)); }
};

// Uses the id for all three text fields, since these tests only need accounts that differ.
LocalUserAccount account(const QString &id)
{
    LocalUserAccount a;
    a.id = id;
    a.username = id;
    a.displayName = id;
    return a;
}

} // namespace

class TestKioskDisplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<Container> m_container;
    std::shared_ptr<ScriptedSession> m_session;

    bool hidden() { return m_container->read(kioskConfigurationHiddenProvider); }
    bool readOnly() { return m_container->read(kioskConfigurationReadOnlyProvider); }

private Q_SLOTS:
    void init()
    {
        m_container = std::make_unique<Container>();
        // The factory also keeps a typed pointer, because the container hands out only the base
        // type, which lacks `become()`.
        m_container->overrideWith(userSessionProvider, [this](Ref &ref) {
            m_session = std::make_shared<ScriptedSession>(ref.container());
            return std::static_pointer_cast<UserSessionNotifier>(m_session);
        });
        // Runs the factory above; until then `m_session` is null and the tests could not drive it.
        m_container->read(userSessionProvider);
    }
    void cleanup()
    {
        m_container.reset();
        m_session.reset();
    }

    void outsideKioskNothingIsHiddenWhateverTheFlag()
    {
        auto flag = m_container->notifier(kioskShowDisabledProvider);
        QVERIFY(!m_container->read(isKioskSessionProvider));
        QVERIFY(!hidden());
        QVERIFY(!readOnly());
        // The flag can be turned on without a kiosk, yet the two answers stay false because they
        // also require a kiosk session.
        QVERIFY(flag->showDisabled());
        QVERIFY(!hidden());
        QVERIFY(!readOnly());

        m_session->become(UserSession::authenticated(account(QStringLiteral("u1"))));
        QVERIFY(!hidden());
        QVERIFY(!readOnly());
    }

    void kioskHidesUntilPreviewAndResetsOnLeaving()
    {
        auto flag = m_container->notifier(kioskShowDisabledProvider);
        m_session->become(UserSession::kiosk(QStringLiteral("k1")));
        QVERIFY(m_container->read(isKioskSessionProvider));
        QCOMPARE(m_container->read(activeUserIdProvider), QStringLiteral("k1"));
        QVERIFY(hidden());
        QVERIFY(!readOnly());

        QVERIFY(flag->showDisabled());
        QVERIFY(!hidden());
        QVERIFY(readOnly());
        QVERIFY(!flag->hideDisabled());
        QVERIFY(hidden());
        // The flag is left on deliberately, so the check after leaving proves that the change of
        // session turned it off.
        QVERIFY(flag->showDisabled());

        m_session->become(UserSession::unauthenticated());
        QVERIFY(!flag->state());
        QVERIFY(!m_container->read(isKioskSessionProvider));

        // A new kiosk session starts with configuration hidden.
        m_session->become(UserSession::kiosk(QStringLiteral("k2")));
        QVERIFY(hidden());
        QVERIFY(!readOnly());
    }

    void isKioskRebuildsOnlyWhenTheAnswerChanges()
    {
        int builds = 0;
        Container container;
        std::shared_ptr<ScriptedSession> session;
        container.overrideWith(userSessionProvider, [&](Ref &ref) {
            session = std::make_shared<ScriptedSession>(ref.container());
            return std::static_pointer_cast<UserSessionNotifier>(session);
        });
        container.overrideWith(isKioskSessionProvider, [&](Ref &ref) {
            ++builds;
            // Depends on one boolean of the session, not on the whole of it. Signed out and signed
            // in both give false, so moving between them does not cause a rebuild.
            return ref.select(userSessionProvider, [](const UserSession &s) {
                return s.state == UserSessionState::kiosk;
            });
        });
        container.read(isKioskSessionProvider);
        // Keeps the provider listened to, so the build count can be checked after each change
        // without another read.
        auto sub = container.listen(isKioskSessionProvider, [](bool) {});
        QCOMPARE(builds, 1);
        session->become(UserSession::unauthenticated());
        session->become(UserSession::authenticated(account(QStringLiteral("u1"))));
        QCOMPARE(builds, 1);
        // The selected answer goes from false to true here, which accounts for the second build.
        session->become(UserSession::kiosk(QStringLiteral("k1")));
        QCOMPARE(builds, 2);
    }
};

KESTRUNE_TEST(TestKioskDisplay)
#include "tst_kiosk_display.moc"
