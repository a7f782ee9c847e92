/*
 * Checks the per-user preferences (active context, alert contexts, theme) and the open alert count
 * that depends on them, using real settings stores in a temporary home. Signing in means setting
 * the active user id; the preference providers then restore that user's stored values
 * asynchronously, while a choice made by the user changes the state at once and is written
 * afterwards. Many tests therefore care about which comes first, and use `settle()`,
 * `restoresRead()` or `settledWithin()` to let queued work run before checking. Values are
 * prepared through a second, short-lived container so that the one under test has to read them
 * from the store.
 */
#include "await.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/models/alert_model.h"
#include "core/repositories/alert_repository.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/services/active_context.h"
#include "core/services/alert_contexts.h"
#include "core/services/open_alert_count.h"
#include "core/services/theme_mode.h"
#include "small_filesystem.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace kestrune;
using test::await;

namespace {

/// Spins the event loop until the condition holds or the time is up.
bool settledWithin(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // Tests the condition first, so a state already reached passes without handling events. An
    // expired deadline is noticed only between passes, so a slow handler can stretch the wait.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Two turns of the event loop: enough for work queued for the next tick and for what that work
// queues in turn, but no promise that a database read has ended.
void settle()
{
    await(nextTick());
    await(nextTick());
}

// Title and id are the same, and both times come from one reading of the clock, so the alert looks
// untouched since creation.
AlertModel alert(const QString &id, const QString &context, AlertStatus status)
{
    AlertModel a;
    a.id = id;
    a.contextId = context;
    a.providerId = QStringLiteral("p1");
    a.status = status;
    a.title = id;
    a.createdAt = DateTime::nowUtc();
    a.updatedAt = a.createdAt;
    return a;
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_home;
    // Must be gone before `m_home`, because its databases lie in that folder.
    std::unique_ptr<Container> m_container;

    // `nullopt` signs out. The call returns before the restores it sets off have finished.
    void signIn(std::optional<QString> id) { m_container->notifier(activeUserIdProvider)->set(id); }
    std::shared_ptr<SettingsRepository> settings()
    {
        return m_container->read(settingsRepositoryProvider);
    }
    // Reads from the store of whoever is active now, not of the user who was active when the value
    // was written. `nullopt` means there is no such setting.
    std::optional<QString> stored(const QString &key) { return await(settings()->get(key)); }
    /// Returns once the restores that signing in set off have read the user's store: they
    /// start after a tick, and the store runs its reads in the order asked.
    void restoresRead()
    {
        settle();
        for (int i = 0; i < 3; ++i)
            stored(QStringLiteral("unused"));
    }
    /// Writes a setting of a user straight into that user's store.
    void storeFor(const QString &userId, const QString &key, const QString &value)
    {
        // A separate container leaves the state of the one under test alone. The user is set
        // before the repository is read, since the repository belongs to the active user.
        Container other;
        other.notifier(activeUserIdProvider)->set(userId);
        await(other.read(settingsRepositoryProvider)->set(key, value));
        // Waits for the close so that the value is on disk and the file released before the tested
        // container opens it.
        await(other.read(appDatabaseProvider)->close());
    }

private Q_SLOTS:
    void init()
    {
        // The home comes first, so that stores opened later by the container land in the temporary
        // folder.
        m_home = std::make_unique<test::TempDataDir>();
        QVERIFY(m_home->isValid());
        m_container = std::make_unique<Container>();
    }
    void cleanup()
    {
        m_container.reset();
        // Let the closing databases finish before their folder goes.
        settle();
        m_home.reset();
    }

    void contextHelpers()
    {
        // "all" is a choice of view, not a place to put things. New items made under it go to
        // "personal", and as a filter it becomes `nullopt`, meaning no restriction.
        QCOMPARE(createContextId(QStringLiteral("all")), QStringLiteral("personal"));
        QCOMPARE(createContextId(QStringLiteral("work")), QStringLiteral("work"));
        QCOMPARE(filterContextId(QStringLiteral("all")), std::nullopt);
        QCOMPARE(filterContextId(QStringLiteral("work")), QStringLiteral("work"));
        QVERIFY(matchesContext(QStringLiteral("all"), QStringLiteral("work")));
        QVERIFY(matchesContext(QStringLiteral("work"), QStringLiteral("work")));
        // The first argument is the selected context and the second the item's own; apart from
        // "all", they have to be equal.
        QVERIFY(!matchesContext(QStringLiteral("personal"), QStringLiteral("work")));
    }

    // The rules the rows pin down: entries are separated by commas and trimmed, unknown names and
    // repeats are dropped, and the written order is kept. If nothing remains, both contexts apply,
    // so the list never comes out empty.
    void parse_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QStringList>("expected");
        const QStringList both{QStringLiteral("personal"), QStringLiteral("work")};
        QTest::newRow("absent") << std::optional<QString>() << both;
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("  ")) << both;
        // "work" is trimmed and kept, "home" is unknown and dropped, and the second "work" is a
        // repeat, which leaves one entry.
        QTest::newRow("spaces, junk, repeat")
            << std::optional<QString>(QStringLiteral(" work ,home,work"))
            << QStringList{QStringLiteral("work")};
        QTest::newRow("nothing valid") << std::optional<QString>(QStringLiteral("home")) << both;
        QTest::newRow("order kept")
            << std::optional<QString>(QStringLiteral("work,personal"))
            << QStringList{QStringLiteral("work"), QStringLiteral("personal")};
        // "Work" is not folded to "work", so only "personal" survives.
        QTest::newRow("case matters") << std::optional<QString>(QStringLiteral("Work,personal"))
                                      << QStringList{QStringLiteral("personal")};
    }
    void parse()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QStringList, expected);
        QCOMPARE(AlertVisibilityContextsNotifier::parse(text), expected);
    }

    void freshUserGetsTheDefaults()
    {
        signIn(QStringLiteral("u1"));
        QCOMPARE(m_container->read(activeContextProvider), QStringLiteral("all"));
        const QStringList both{QStringLiteral("personal"), QStringLiteral("work")};
        QCOMPARE(m_container->read(alertVisibilityContextsProvider), both);
        QCOMPARE(m_container->read(alertNotificationContextsProvider), both);
        // The theme is an asynchronous value and has to be awaited, whereas the contexts show
        // their defaults at the first read.
        QVERIFY(settledWithin([&] { return m_container->read(themeModeProvider).hasValue(); }));
        QCOMPARE(m_container->read(themeModeProvider).requireValue(), ThemeMode::system);
        // Checks again after the queued restores have had a chance to start: finding nothing
        // stored must not disturb the defaults.
        settle();
        QCOMPARE(m_container->read(activeContextProvider), QStringLiteral("all"));
        QCOMPARE(m_container->read(alertVisibilityContextsProvider), both);
    }

    void toggleSequenceStoresEachStep()
    {
        signIn(QStringLiteral("u1"));
        auto visibility = m_container->notifier(alertVisibilityContextsProvider);
        // Lets the restore queued by signing in go ahead before the first toggle.
        settle();

        // Starts from the default pair, so removing "personal" leaves "work" alone.
        await(visibility->toggle(QStringLiteral("personal")));
        QCOMPARE(visibility->state(), QStringList{QStringLiteral("work")});
        QCOMPARE(stored(QStringLiteral("alert_visibility_contexts")), QStringLiteral("work"));

        // The last context stays, and nothing is written for the attempt.
        await(settings()->set(QStringLiteral("alert_visibility_contexts"), QStringLiteral("x")));
        // "x" was put in the store as a marker. If the refused toggle wrote anything, even the
        // unchanged list, the marker would be overwritten.
        await(visibility->toggle(QStringLiteral("work")));
        QCOMPARE(visibility->state(), QStringList{QStringLiteral("work")});
        QCOMPARE(stored(QStringLiteral("alert_visibility_contexts")), QStringLiteral("x"));

        // A context that is switched back on goes to the end, so the list is now "work,personal"
        // rather than the default order. The next successful write also replaces the marker.
        await(visibility->toggle(QStringLiteral("personal")));
        QCOMPARE(visibility->state(),
                 (QStringList{QStringLiteral("work"), QStringLiteral("personal")}));
        QCOMPARE(stored(QStringLiteral("alert_visibility_contexts")),
                 QStringLiteral("work,personal"));

        // "all" is not a member of this list, so toggling it changes nothing.
        await(visibility->toggle(QStringLiteral("all")));
        QCOMPARE(visibility->state(),
                 (QStringList{QStringLiteral("work"), QStringLiteral("personal")}));

        auto notifications = m_container->notifier(alertNotificationContextsProvider);
        // Notification contexts have their own state and key: they still start from both, although
        // visibility was changed above, and dropping "work" leaves "personal".
        await(notifications->toggle(QStringLiteral("work")));
        QCOMPARE(stored(QStringLiteral("alert_notification_contexts")), QStringLiteral("personal"));

        auto context = m_container->notifier(activeContextProvider);
        // An unknown context is ignored entirely: the state stays "all" and no value is written,
        // which the absent setting below confirms.
        await(context->set(QStringLiteral("everything")));
        QCOMPARE(context->state(), QStringLiteral("all"));
        QCOMPARE(stored(QStringLiteral("active_context")), std::nullopt);
        await(context->set(QStringLiteral("work")));
        QCOMPARE(stored(QStringLiteral("active_context")), QStringLiteral("work"));
    }

    void storedValuesFollowTheSignedInUser()
    {
        storeFor(QStringLiteral("u1"), QStringLiteral("active_context"),
                 QStringLiteral("personal"));
        storeFor(QStringLiteral("u1"), QStringLiteral("alert_visibility_contexts"),
                 QStringLiteral(" work ,home,work"));
        storeFor(QStringLiteral("u1"), QStringLiteral("alert_notification_contexts"),
                 QStringLiteral("home"));
        storeFor(QStringLiteral("u1"), QStringLiteral("appearance.theme_mode"),
                 QStringLiteral("dark"));
        storeFor(QStringLiteral("u2"), QStringLiteral("appearance.theme_mode"),
                 QStringLiteral("Dark"));

        // Read before anyone signs in: defaults, restored once a user becomes active.
        QCOMPARE(m_container->read(activeContextProvider), QStringLiteral("all"));
        QCOMPARE(m_container->read(themeModeProvider).requireValue(), ThemeMode::system);
        // Read only to create the two notifiers before anyone signs in, so that they have to react
        // to the change of user.
        m_container->read(alertVisibilityContextsProvider);
        m_container->read(alertNotificationContextsProvider);

        signIn(QStringLiteral("u1"));
        QVERIFY(settledWithin(
            [&] { return m_container->read(activeContextProvider) == QLatin1String("personal"); }));
        QVERIFY(settledWithin([&] {
            // The stored " work ,home,work" goes through the same parsing rules as above and comes
            // out as one "work".
            return m_container->read(alertVisibilityContextsProvider) ==
                   QStringList{QStringLiteral("work")};
        }));
        // The stored "home" is not a known context, so the list falls back to both.
        QCOMPARE(m_container->read(alertNotificationContextsProvider),
                 (QStringList{QStringLiteral("personal"), QStringLiteral("work")}));
        QVERIFY(settledWithin([&] {
            auto theme = m_container->read(themeModeProvider);
            return theme.hasValue() && theme.requireValue() == ThemeMode::dark;
        }));

        // Another user's theme is read anew; a value differing only in case is not "dark".
        signIn(QStringLiteral("u2"));
        // Checked without running the event loop in between: the first user's dark theme must not
        // be shown for the second one while the new value is being read.
        QVERIFY(m_container->read(themeModeProvider).isLoading());
        QVERIFY(settledWithin([&] { return m_container->read(themeModeProvider).hasValue(); }));
        QCOMPARE(m_container->read(themeModeProvider).requireValue(), ThemeMode::system);
    }

    void choiceBeforeTheRestoreIsKept()
    {
        storeFor(QStringLiteral("u1"), QStringLiteral("active_context"),
                 QStringLiteral("personal"));
        storeFor(QStringLiteral("u1"), QStringLiteral("alert_visibility_contexts"),
                 QStringLiteral("personal"));
        signIn(QStringLiteral("u1"));
        // No event loop turn happens between signing in and the choices below, so the restores
        // cannot have overtaken them.
        auto context = m_container->notifier(activeContextProvider);
        auto visibility = m_container->notifier(alertVisibilityContextsProvider);
        // The restores are queued; the user's choices come first (both change the state
        // before their first wait).
        auto chooseContext = context->set(QStringLiteral("work"));
        // Toggles the default pair, not the stored "personal", which has not been read yet. That
        // gives "work", the opposite of what a restore would put there.
        auto chooseVisibility = visibility->toggle(QStringLiteral("personal"));
        QCOMPARE(visibility->state(), QStringList{QStringLiteral("work")});
        // A task can be moved but not copied, so the pending call is handed over to be awaited.
        await(std::move(chooseContext));
        await(std::move(chooseVisibility));
        restoresRead();
        // A restore that ignored the earlier choice would have put "personal" here, as it would in
        // the next check.
        QCOMPARE(context->state(), QStringLiteral("work"));
        QCOMPARE(visibility->state(), QStringList{QStringLiteral("work")});

        // Also after another user signs in: the choice belongs to this run.
        signIn(QStringLiteral("u2"));
        restoresRead();
        QCOMPARE(context->state(), QStringLiteral("work"));
    }

    void themeChoiceShowsAtOnceAndIsStored()
    {
        signIn(QStringLiteral("u1"));
        auto theme = m_container->notifier(themeModeProvider);
        auto pending = theme->setThemeMode(ThemeMode::light);
        // Looked at before the task is awaited: the new theme shows without waiting for the write.
        QCOMPARE(theme->state().requireValue(), ThemeMode::light);
        await(std::move(pending));
        QCOMPARE(stored(QStringLiteral("appearance.theme_mode")), QStringLiteral("light"));
        // Gives a load begun at sign-in time to finish, so a late result that replaced the choice
        // would be noticed by the next check.
        restoresRead();
        QCOMPARE(m_container->read(themeModeProvider).requireValue(), ThemeMode::light);
    }

    void themeChoiceThatCannotBeStoredHoldsForTheSession()
    {
        // The user's store on a disk that then fills up: the choice shows and stays for this
        // run, and the call fails, so nothing reports it stored.
        test::SmallFilesystem disk(4 << 20, m_home->dataHome());
        // Mounting needs rights the machine may not grant, so the test is skipped there instead of
        // failing.
        if (!disk.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        signIn(QStringLiteral("u1"));
        // Waits until the store has been opened and the first read is done. Filling the disk
        // earlier would hit the opening of the database instead of the write under test.
        QVERIFY(settledWithin([&] { return m_container->read(themeModeProvider).hasValue(); }));
        QFile filler(disk.filePath(QStringLiteral("filler")));
        // Unbuffered, so each write reports what the disk really took rather than what a buffer
        // accepted.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        // Stops at the first short or failed write. The disk holds 4 MiB (4 << 20 bytes) and a
        // block is 64 KiB, so that happens after at most 64 full blocks.
        while (filler.write(block) == block.size()) {
        }
        auto theme = m_container->notifier(themeModeProvider);
        try {
            await(theme->setThemeMode(ThemeMode::dark));
            QFAIL("a choice on a full disk was reported as stored");
        } catch (const std::exception &) {
            // The message is checked as well, so that some unrelated failure does not count as a
            // full disk.
            QVERIFY2(errorText(std::current_exception()).contains(QLatin1String("full")),
                     qPrintable(errorText(std::current_exception())));
        }
        QCOMPARE(theme->state().requireValue(), ThemeMode::dark);
        // Frees the space before the store is used again. The setting is still absent, so the
        // failed write left nothing behind.
        filler.remove();
        QCOMPARE(stored(QStringLiteral("appearance.theme_mode")), std::nullopt);
        // `disk` is local and goes away at the end of this test, before `cleanup()` runs. The
        // databases on it must be closed by then, hence the early reset and the ticks after it.
        m_container.reset();
        settle();
    }

    void openAlertCountFollowsTheVisibleContexts()
    {
        // Signed out: 0 without any store.
        auto signedOut = m_container->read(openAlertCountProvider);
        QVERIFY(signedOut.hasValue());
        QCOMPARE(signedOut.requireValue(), 0);

        signIn(QStringLiteral("u1"));
        auto alerts = m_container->read(alertRepositoryProvider);
        await(
            alerts->upsert(alert(QStringLiteral("a1"), QStringLiteral("work"), AlertStatus::open)));
        await(alerts->upsert(
            alert(QStringLiteral("a2"), QStringLiteral("personal"), AlertStatus::open)));
        await(alerts->upsert(
            alert(QStringLiteral("a3"), QStringLiteral("personal"), AlertStatus::resolved)));

        // Starts empty, which equals no number, so the first wait can only end once the provider
        // has reported a count.
        std::optional<int> count;
        auto sub = m_container->listen(
            openAlertCountProvider,
            [&](const AsyncValue<int> &value) {
                // Loading and error states are skipped and leave the last number in place, so the
                // waits below compare only counts that were actually reported.
                if (value.hasValue())
                    count = value.requireValue();
            },
            true);
        // "a1" and "a2" are open and both contexts are visible; "a3" is resolved and does not
        // count.
        QVERIFY(settledWithin([&] { return count == 2; }));

        auto visibility = m_container->notifier(alertVisibilityContextsProvider);
        // Lets the restore of the visible contexts go ahead before the toggles.
        settle();
        await(visibility->toggle(QStringLiteral("work")));
        // Only "personal" is still visible, which leaves "a2". Toggling "work" back on brings "a1"
        // back and the count to 2.
        QVERIFY(settledWithin([&] { return count == 1; }));
        await(visibility->toggle(QStringLiteral("work")));
        QVERIFY(settledWithin([&] { return count == 2; }));

        await(
            alerts->upsert(alert(QStringLiteral("a4"), QStringLiteral("work"), AlertStatus::open)));
        // A new open alert reaches the count through the listener alone; nothing here reads the
        // provider again.
        QVERIFY(settledWithin([&] { return count == 3; }));

        // Signing out has to bring the listener a real 0, not merely stop the updates, or `count`
        // would stay at 3.
        m_container->notifier(activeUserIdProvider)->set(std::nullopt);
        QVERIFY(settledWithin([&] { return count == 0; }));
    }
};

KESTRUNE_TEST(TestPreferences)
#include "tst_preferences.moc"
