#include "../shared/widgets/qml_fixture.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/services/alert_contexts.h"
#include "shared/widgets/alert_settings_model.h"

#include "await.h"
#include "shared/widgets/kestrune_messenger.h"

#include "temp_data_dir.h"
#include "test_main.h"
#include <QSignalSpy>

using namespace kestrune;
using kestrune::test::QmlWindow;

namespace {

const QByteArray kFlyoutWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Shared
ApplicationWindow {
    width: 500; height: 300
    KestruneSnackBarHost { anchors.fill: parent }
    AlertSettingsFlyout { objectName: "flyout"; width: 420 }
}
)";

} // namespace

/// The flyout over the real context sets of a signed-in user's store.
class TestAlertSettingsUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    std::unique_ptr<Container> m_container;

    std::optional<QString> stored(const QString &key)
    {
        auto settings = m_container->read(settingsRepositoryProvider);
        return test::await(settings->get(key));
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        m_container = std::make_unique<Container>();
        m_container->notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        setAlertSettingsBackend(AlertSettingsBackend::fromContainer(*m_container));
    }
    void cleanup()
    {
        setAlertSettingsBackend({});
        m_container.reset();
        m_temp.reset();
    }

    void chipsToggleTheirSetAndFollowIt()
    {
        KESTRUNE_LOAD_WINDOW(w, kFlyoutWindow);
        QQuickItem *visiblePersonal = w.find("visibilityPersonal");
        QQuickItem *visibleWork = w.find("visibilityWork");
        QQuickItem *notifyWork = w.find("notificationsWork");
        QVERIFY(visiblePersonal && visibleWork && notifyWork);
        QTRY_VERIFY(visiblePersonal->property("selected").toBool());
        QVERIFY(visibleWork->property("selected").toBool());
        // For a look: written into the build tree, never committed.
        w.window()->grabWindow().save(QStringLiteral("alert_settings_flyout.png"));

        w.click(visiblePersonal->findChild<QQuickItem *>("chipButton"));
        QTRY_COMPARE(stored(AlertVisibilityContextsNotifier::settingsKey),
                     std::optional(QStringLiteral("work")));
        QTRY_VERIFY(!visiblePersonal->property("selected").toBool());
        QVERIFY(visibleWork->property("selected").toBool());
        // The notification set is its own.
        QVERIFY(w.find("notificationsPersonal")->property("selected").toBool());

        // The last member of a set stays: its chip stays selected.
        w.click(visibleWork->findChild<QQuickItem *>("chipButton"));
        w.settle();
        QVERIFY(visibleWork->property("selected").toBool());
        QCOMPARE(stored(AlertVisibilityContextsNotifier::settingsKey),
                 std::optional(QStringLiteral("work")));

        w.click(notifyWork->findChild<QQuickItem *>("chipButton"));
        QTRY_COMPARE(stored(AlertNotificationContextsNotifier::settingsKey),
                     std::optional(QStringLiteral("personal")));
        QTRY_VERIFY(!notifyWork->property("selected").toBool());
        // Stored after the refused change would have been: that one wrote nothing.
        QCOMPARE(stored(AlertVisibilityContextsNotifier::settingsKey),
                 std::optional(QStringLiteral("work")));
    }

    void signedOutToggleSaysWhy()
    {
        KESTRUNE_LOAD_WINDOW(w, kFlyoutWindow);
        QQuickItem *chip = w.find("visibilityPersonal");
        QTRY_VERIFY(chip->property("selected").toBool());
        // Signed out while the store may still be opening: its worker must not outlive the
        // application (it used to abort the process at exit now and then).
        m_container->notifier(activeUserIdProvider)->set(std::nullopt);
        QSignalSpy snack(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        w.click(chip->findChild<QQuickItem *>("chipButton"));
        QTRY_COMPARE(snack.size(), 1);
        QVERIFY2(snack.at(0).at(0).toString().contains(QStringLiteral("No active user")),
                 qPrintable(snack.at(0).at(0).toString()));
    }
};

KESTRUNE_TEST(TestAlertSettingsUi)
#include "tst_alert_settings_ui.moc"
