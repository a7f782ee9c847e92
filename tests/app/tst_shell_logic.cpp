/*
 * Tests the shell's model and the kiosk command parser as plain C++, without a window or QML. Most
 * tests build a fresh AppShellModel, set its inputs and compare the values it derives from them;
 * the table-driven ones read their rows from the matching _data slot. Where the model acts on the
 * outside, its callback members are replaced by lambdas that record the calls. The sign-out test
 * also needs a running event loop, because its coroutines wait on a delay.
 */
#include "app/app_shell_model.h"
#include "app/kiosk_command.h"
#include "await.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrune;

// Qt Test runs the private slots as tests and takes a slot with the suffix _data as the table of
// the slot it is named after. Rename the two together, or QFETCH finds no data.
class TestShellLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A rail index of -1 means that no destination is selected. The compact bar has no such state
    // here: a path without a slot of its own falls back to 0, so "/alerts" expects -1 on the rail
    // and 0 below.
    void selectedDestinations_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rail");
        QTest::addColumn<int>("compact");
        QTest::addColumn<int>("compactHidden");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("title");

        QTest::newRow("root") << "/" << 0 << 0 << 0 << false << "Dashboard";
        QTest::newRow("scan") << "/resources/scan?resourceId=x" << 1 << 1 << 1 << false
                              << "Scan Resource";
        QTest::newRow("detail") << "/resources/r1" << 1 << 1 << 1 << false << "";
        // A destination matches whole path segments, not a bare prefix: "/resources/r1" selects 1,
        // but "/resourcesx" selects nothing on the rail.
        QTest::newRow("resourcesx") << "/resourcesx" << -1 << 0 << 0 << false << "";
        QTest::newRow("area") << "/areas/a1" << -1 << 0 << 0 << false << "Area";
        QTest::newRow("alerts") << "/alerts" << -1 << 0 << 0 << false << "Alerts";
        // Index 4 of the compact bar changes its meaning. It stands for settings until the
        // configuration is hidden, then for topology, so this row goes from 4 to 0 and the
        // topology row from 0 to 4.
        QTest::newRow("plugins") << "/settings/plugins" << -1 << 4 << 0 << true << "Settings";
        QTest::newRow("topology") << "/topology?resourceId=r" << 4 << 0 << 4 << false << "Topology";
        QTest::newRow("workflows") << "/workflows" << 5 << 0 << 0 << false << "Workflows";
        QTest::newRow("assistant") << "/assistant" << -1 << 0 << 0 << false << "Assistant";
        QTest::newRow("search") << "/search" << -1 << 0 << 0 << false << "Search";
        QTest::newRow("events") << "/events" << 3 << 3 << 3 << false << "Events";
    }
    void selectedDestinations()
    {
        QFETCH(QString, path);
        QFETCH(int, rail);
        QFETCH(int, compact);
        QFETCH(int, compactHidden);
        QFETCH(bool, settings);
        QFETCH(QString, title);
        AppShellModel model;
        model.setPath(path);
        QCOMPARE(model.railSelectedIndex(), rail);
        QCOMPARE(model.compactSelectedIndex(), compact);
        QCOMPARE(model.settingsSelected(), settings);
        QCOMPARE(model.title(), title);
        // The path is not set again: the selection must follow a change of this flag on its own.
        model.setConfigurationHidden(true);
        QCOMPARE(model.compactSelectedIndex(), compactHidden);
    }

    void titleOverrideWinsWhenNotEmpty()
    {
        QCOMPARE(AppShellModel::pageTitle("Kitchen lamp", "/resources/r1"),
                 QStringLiteral("Kitchen lamp"));
        QCOMPARE(AppShellModel::pageTitle("", "/scenes"), QStringLiteral("Scenes"));
    }

    void kioskVariants()
    {
        AppShellModel model;
        QCOMPARE(model.compactDestinations().last().toMap().value("label").toString(), "More");
        QVERIFY(model.showSettingsAction() && model.showProfileMenu());
        QCOMPARE(model.profileName(), QStringLiteral("User"));
        QCOMPARE(model.profileSubtitle(), QString());

        // Hiding the configuration swaps the last compact slot from "More" to "Topology", so the
        // bar has no entry left that leads to the settings.
        model.setKioskSession(true);
        model.setConfigurationHidden(true);
        const QVariantMap fifth = model.compactDestinations().last().toMap();
        QCOMPARE(fifth.value("label").toString(), QStringLiteral("Topology"));
        QCOMPARE(fifth.value("route").toString(), QStringLiteral("/topology"));
        QVERIFY(!model.showSettingsAction() && !model.showProfileMenu());

        // The session is still a kiosk one, so the profile comes back under the kiosk's own name,
        // and the tooltips gain the read-only suffix.
        model.setConfigurationHidden(false);
        model.setConfigurationReadOnly(true);
        QCOMPARE(model.settingsTooltip(), QStringLiteral("Settings (read-only preview)"));
        QCOMPARE(model.profileName(), QStringLiteral("Kiosk"));
        QCOMPARE(model.profileSubtitle(), QStringLiteral("@kiosk"));
        QCOMPARE(model.profileTooltip(), QStringLiteral("Kiosk (read-only preview)"));

        // A new model, since the first is still in its kiosk session. The username is given bare;
        // the "@" is added by the model.
        AppShellModel user;
        user.setProfileDisplayName("Ada Lovelace");
        user.setProfileUsername("ada");
        QCOMPARE(user.profileName(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(user.profileSubtitle(), QStringLiteral("@ada"));
    }

    // The count also carries states that are not numbers. The failure comes after a count of 1,
    // which proves that it takes away a bell already on show.
    void bellOnlyWithAPositiveCount()
    {
        AppShellModel model;
        QVERIFY(!model.showBell()); // loading
        model.setOpenAlertCount(0);
        QVERIFY(!model.showBell());
        model.setOpenAlertCount(1);
        QVERIFY(model.showBell());
        model.setOpenAlertCount(-1); // failed
        QVERIFY(!model.showBell());
    }

    // The letter is the first character as a reader sees it, after trimming and in upper case,
    // which may be several QChars long.
    void letters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "  ada"
                               << "A";
        QTest::newRow("blank") << "   "
                               << "?";
        QTest::newRow("empty") << ""
                               << "?";
        // This character takes two UTF-16 units, so taking only the first QChar would leave half a
        // surrogate pair.
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9D\x94\x84x") // 𝔄
                                        << QString::fromUtf8("\xF0\x9D\x94\x84");
        // The accent is a separate code point after the "e": upper-casing must keep it, giving "E"
        // plus U+0301.
        QTest::newRow("combining")
            << QString::fromUtf8("e\xCC\x81mile") << QString::fromUtf8("E\xCC\x81");
        // A flag is two regional indicators, four UTF-16 units in all, and must not be split into
        // one of them.
        QTest::newRow("flag") << QString::fromUtf8("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3 India")
                              << QString::fromUtf8("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3");
    }
    void letters()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(AppShellModel::letterFor(name), letter);
    }

    void avatarSources()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("me.png");
        QCOMPARE(AppShellModel::avatarSource("  "), QUrl());
        QCOMPARE(AppShellModel::avatarSource(" https://example.invalid/a.png "),
                 QUrl("https://example.invalid/a.png"));
        // The file does not exist yet, so its path gives no source. Once it is created below, even
        // with no content, the same path gives a file URL.
        QCOMPARE(AppShellModel::avatarSource(file), QUrl());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(AppShellModel::avatarSource(file), QUrl::fromLocalFile(file));
    }

    void kioskCommands_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using K = KioskCommand::Kind;
        QTest::newRow("show") << ":show disabled" << int(K::ShowDisabled)
                              << "Configuration preview enabled (read-only).";
        QTest::newRow("tolerant") << "  :  SHOW Disabled  " << int(K::ShowDisabled)
                                  << "Configuration preview enabled (read-only).";
        QTest::newRow("no colon") << "hide disabled" << int(K::HideDisabled)
                                  << "Configuration preview hidden.";
        QTest::newRow("colon only") << ":" << int(K::None) << "";
        QTest::newRow("blank") << "   " << int(K::None) << "";
        // Only one leading colon is dropped, so the second makes the command unknown. The message
        // quotes the input trimmed but otherwise as typed, colons and capitals included.
        QTest::newRow("two colons")
            << " ::show disabled " << int(K::Unknown) << "Unknown command: ::show disabled";
        QTest::newRow("unknown") << ":Reboot " << int(K::Unknown) << "Unknown command: :Reboot";
    }
    void kioskCommands()
    {
        QFETCH(QString, input);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const KioskCommand command = KioskCommand::parse(input);
        QCOMPARE(int(command.kind), kind);
        // A missing message and an empty one compare equal here.
        QCOMPARE(command.message.value_or(QString()), message);
    }

    void kioskCommandsActOnlyInAKioskSession()
    {
        AppShellModel model;
        QList<bool> preview;
        model.setKioskPreview = [&](bool on) { preview << on; };
        QCOMPARE(model.submitKioskCommand(":show disabled"), QString());
        QVERIFY(preview.isEmpty());
        model.setKioskSession(true);
        QCOMPARE(model.submitKioskCommand(":show disabled"),
                 QStringLiteral("Configuration preview enabled (read-only)."));
        model.submitKioskCommand(":hide disabled");
        // An unknown command must not reach the callback: the list below holds only the show and
        // the hide.
        model.submitKioskCommand(":nope");
        QCOMPARE(preview, (QList<bool>{true, false}));
    }

    void signOutNavigatesOnlyWhileTheShellExists()
    {
        // This list is not cleared between the steps, so the later checks expect the single
        // "/login" of the first sign-out; another navigation would add a second entry.
        QStringList went;
        auto model = std::make_unique<AppShellModel>();
        model->navigate = [&](const QString &to) { went << to; };
        model->signOutSession = []() -> QCoro::Task<> {
            co_await delay(std::chrono::milliseconds(10));
        };
        model->signOut();
        QTRY_COMPARE(went, QStringList{"/login"});

        // After a failing sign-out the menu does not navigate: the router follows the session.
        // Each stand-in says when it has ended; the shell takes the end in the same step.
        auto ended = std::make_shared<int>(0);
        model->signOutSession = [ended]() -> QCoro::Task<> {
            co_await delay(std::chrono::milliseconds(10));
            ++*ended;
            throw StateError("storage gone");
        };
        model->signOut();
        QTRY_COMPARE(*ended, 1);
        // Gives a navigation still queued in the event loop the chance to run, so that the
        // unchanged list means none was made.
        QCoreApplication::processEvents();
        QCOMPARE(went, QStringList{"/login"});

        model->signOutSession = [ended]() -> QCoro::Task<> {
            co_await delay(std::chrono::milliseconds(10));
            ++*ended;
        };
        model->signOut();
        model.reset();
        QTRY_COMPARE(*ended, 2);
        QCoreApplication::processEvents();
        QCOMPARE(went, QStringList{"/login"});
    }
};

KESTRUNE_TEST(TestShellLogic)
#include "tst_shell_logic.moc"
