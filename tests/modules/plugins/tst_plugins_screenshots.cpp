// Renders the plugins panel against the test daemon (valid, invalid, disabled plugins and a
// custom folder, the developers section) and the plugin settings dialog for three kinds, at
// 1280x800 and 800x600 in the light and the dark theme, to PNG files under "screenshots"
// beside the test. Fails on a QML warning while rendering and on a blank picture.
#include "plugins_fixture.h"
#include "render_checks.h"
#include "test_main.h"

#include "core/hosting/custom_plugin_dirs_store.h"
#include "modules/plugins/plugins_panel_controller.h"
#include "shared/themes/kestrune_theme.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The window the rows render: the panel fills it, and the snack bar host lies over the panel. The
// test finds the panel by objectName "panel", and the page colour is bound to the current theme,
// so it follows whichever theme the row has set.
const char *const hostQml = R"(
import QtQuick
import Kestrune.Shared
import Kestrune.Plugins

Window {
    visible: true
    color: KestruneTheme.current.pageBackground
    PluginsSettingsPanel {
        objectName: "panel"
        anchors.fill: parent
    }
    KestruneSnackBarHost { anchors.fill: parent }
}
)";

} // namespace

// One test function, run once for each row of size and theme. The screenshot run is opened before
// the first row and closed after the last; in between, QtTest calls init() and cleanup() around
// every row, a failed one included.
class PluginsScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

    /// Every status chip wholly shown: its label against the pill's own fill as drawn, beside
    /// the text. Returns the labels seen.
    static QStringList checkChips(QQuickWindow *window, QStringList &findings)
    {
        // Item positions and the pixels of the picture have to belong to the same moment; while
        // something still moves, a label would be measured against the wrong spot.
        if (!test::look::waitUntilStill(window)) {
            findings << QStringLiteral("the panel never stood still");
            return {};
        }
        const QImage image = window->grabWindow();
        const QRectF shown(QPointF(0, 0), window->size());
        QStringList seen;
        test::look::walk(window->contentItem(), [&](QQuickItem *chip) {
            if (chip->objectName() != QLatin1String("pluginStatusChip"))
                return;
            // A chip cut off by the window's edge is passed over, since part of its fill or label
            // would lie outside the picture. It counts once it is scrolled wholly into view.
            const QRectF box = chip->mapRectToScene(chip->boundingRect());
            if (!shown.contains(box))
                return;
            // The label has to stay the chip's first child item: its `text` is both what is
            // reported and what the caller looks for.
            QQuickItem *label = chip->childItems().value(0);
            const QString text = label->property("text").toString();
            seen << text;
            // The fill is sampled 5 px in from the left edge at half height, beside the text: a
            // chip at (100, 40) that is 20 high is sampled at (105, 50). A ratio of 4.5 passes;
            // 4.48 is reported as "Active" at 4.48:1.
            const double ratio = test::look::contrastOver(
                image, label, QPointF(box.left() + 5, box.center().y()));
            if (ratio < 4.5)
                findings << QStringLiteral("\"%1\" at %2:1").arg(text).arg(ratio, 0, 'f', 2);
        });
        return seen;
    }

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        // The theme object is shared by the whole process, so a dark row must not leave its theme
        // to whatever runs next.
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void panel_data() { addScreenRows(); }

    void panel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        // Set before the QML is loaded, so that the first frame is already drawn in the row's
        // theme.
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        const QString suffix = test::screenRowSuffix(width, height, dark);

        ProvidersDaemon d;
        CustomPlugins custom;
        // The custom folder and the disabled plugin are stored before the daemon starts, so that
        // both are in place when it reads its plugins.
        await(d.container->read(customPluginDirsStoreProvider)->add(custom.root));
        await(d.container->read(pluginEnabledStoreProvider)
                  ->setEnabled(QStringLiteral("com.example.ha"), false));
        d.start();

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData(hostQml);
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        window->resize(width, height);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Every lookup lets the layout settle first and sees visible items alone, so a null result
        // means "not shown yet" or "gone". The waits below rely on both meanings.
        auto find = [window](const QString &name) {
            kestrune::test::look::waitForLayout(window);
            return findIn(window->contentItem(), name);
        };
        QQuickItem *panelItem = find("panel");
        auto *panel = qvariant_cast<PluginsPanelController *>(panelItem->property("controller"));
        QVERIFY(panel);
        // The controller can know all eight plugins before the list has built its tiles, so the
        // count is awaited first and then a tile in the scene.
        QTRY_VERIFY_WITH_TIMEOUT(panel->pluginCount() == 8, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find("pluginTile_com.example.pager"), 5000);
        m_run.save(window, "plugins" + suffix);
        QStringList findings;
        QStringList chips = checkChips(window, findings);
        // The end of the list: the missing entry and, last, the disabled plugin.
        QQuickItem *list = find("pluginsList");
        // The furthest scroll position is the content's height less the view's: 1400 of content in
        // a view of 700 gives 700.
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        m_run.save(window, "plugins_end" + suffix);
        chips << checkChips(window, findings);
        // Top and end of the list together must have shown each status once in full; otherwise its
        // contrast would have gone unmeasured without notice.
        for (const char *status : {"Active", "Invalid", "Disabled"})
            QVERIFY2(chips.contains(QLatin1String(status)), status);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
        list->setProperty("contentY", 0);

        // The developers section with the custom folder, scrolled into view.
        panelItem->setProperty("developersOpen", true);
        // Opening the section moves what lies below it, so the card's position is read after that
        // has ended.
        QVERIFY(test::look::waitUntilStill(window));
        QQuickItem *folders = find("pluginDirectoriesCard");
        QVERIFY(folders);
        auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
        // Mapped to the list's content item, the position does not depend on the current scroll.
        // 16 px stay free above the card: one at 900 gives a contentY of 884.
        list->setProperty("contentY", folders->mapToItem(content, QPointF(0, 0)).y() - 16);
        m_run.save(window, "plugins_developers" + suffix);
        list->setProperty("contentY", 0);

        // `name` goes into the file name; `ready` is the item whose appearance tells that the
        // dialog has its content, which differs by kind of plugin.
        const struct
        {
            const char *id;
            const char *name;
            const char *ready;
        } dialogs[] = {{"com.example.kuma-a", "form", "formSave"},
                       {"com.example.dock", "docker", "dockerConnectSetup"},
                       {"com.example.ha", "disabled", "sectionText"}};
        for (const auto &dialog : dialogs) {
            QVariant opened;
            QVERIFY(QMetaObject::invokeMethod(panelItem, "showPluginSettingsDialog",
                                              Q_RETURN_ARG(QVariant, opened),
                                              Q_ARG(QVariant, QString::fromLatin1(dialog.id))));
            auto *popup = opened.value<QObject *>();
            QVERIFY(popup);
            QTRY_VERIFY_WITH_TIMEOUT(find(QString::fromLatin1(dialog.ready)), 15000);
            m_run.save(window,
                       QStringLiteral("plugin_dialog_") + QLatin1String(dialog.name) + suffix);
            QMetaObject::invokeMethod(popup, "close");
            // Both the dialog and its section must be gone before the next turn, or the next
            // picture could still show the former one.
            QTRY_VERIFY(!find("pluginSettingsDialog") && !find("pluginSettingsSection"));
        }
    }
};

KESTRUNE_TEST(PluginsScreenshotsTest)
#include "tst_plugins_screenshots.moc"
