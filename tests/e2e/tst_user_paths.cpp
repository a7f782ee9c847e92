// The paths a user takes through the real console that a look at each page does not: the
// resources filters opened together with the search beside them (in both orders), the share
// sheet opened and closed again, the provider statuses read against what is drawn under them,
// a wrong password at the smallest window, and a log without QML warnings from the first frame
// to the sign-out; then a double click on each kind of editor's save.
#include "core/services/theme_mode.h"

#include "await.h"
#include "console_driver.h"
#include "render_checks.h"
#include "test_main.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

using namespace kestrune;

namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

QQuickItem *findBelow(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name && from->isVisible())
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findBelow(child, name))
            return found;
    }
    return nullptr;
}

int configuredRows(const QAbstractItemModel *rows)
{
    const int role = rows->roleNames().key("configured", -1);
    int count = 0;
    for (int row = 0; row < rows->rowCount(); ++row)
        count += rows->index(row, 0).data(role).toBool() ? 1 : 0;
    return count;
}

} // namespace

class UserPathsTest : public QObject
{
    Q_OBJECT

    test::ConsoleDriver m_driver;
    // The console of the double-press table, shared by its rows.
    std::unique_ptr<test::TempDataDir> m_home;
    std::unique_ptr<KestruneProcess> m_process;

    QQuickItem *root() const { return m_driver.window()->contentItem(); }

    /// Clicks an item found otherwise than by a unique name, as the driver clicks a named one.
    void clickItem(QQuickItem *target)
    {
        QPointer<QQuickItem> item = target;
        QVERIFY(item);
        kestrune::test::look::waitForLayout(m_driver.window());
        QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (int still = 0, i = 0; still < 3 && i < 40; ++i) {
            QTest::qWait(50);
            QVERIFY2(item, "the item went away before its click");
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            still = now == centre ? still + 1 : 0;
            centre = now;
        }
        QTest::mouseClick(m_driver.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    QQuickItem *resourcesPart(const char *part)
    {
        return findBelow(m_driver.visibleItem(QStringLiteral("resourcesListPanel")),
                         QString::fromLatin1(part));
    }

    /// Opens one of the resources row's pieces while the other is open: the second closes the
    /// first in the same press.
    void openFiltersAndSearch(bool filtersFirst)
    {
        QQuickItem *filters = m_driver.visibleItem(QStringLiteral("resourcesFilters"));
        QQuickItem *search = m_driver.visibleItem(QStringLiteral("resourcesSearch"));
        QVERIFY(filters && search);
        for (int round = 0; round < 2; ++round) {
            clickItem(resourcesPart(filtersFirst ? "filterToggle" : "searchButton"));
            QTRY_VERIFY((filtersFirst ? filters : search)->property("expanded").toBool());
            QVERIFY(test::look::waitUntilStill(m_driver.window()));
            clickItem(resourcesPart(filtersFirst ? "searchButton" : "filterToggle"));
            QTRY_VERIFY((filtersFirst ? search : filters)->property("expanded").toBool());
            QTRY_VERIFY(!(filtersFirst ? filters : search)->property("expanded").toBool());
            QVERIFY(test::look::waitUntilStill(m_driver.window()));
            // Away from both: both closed, the console still standing.
            QTest::mouseClick(m_driver.window(), Qt::LeftButton, {},
                              QPoint(m_driver.window()->width() / 2,
                                     m_driver.window()->height() - 20));
            QTRY_VERIFY(!filters->property("expanded").toBool());
            QTRY_VERIFY(!search->property("expanded").toBool());
        }
    }

    /// The sheet, once open, has a size and lies inside the window; Escape closes it and the
    /// next click reaches the page again.
    void checkSheet(const QString &opener, const QString &sheetName, const QString &shot)
    {
        QVERIFY2(m_driver.waitFor(opener, 30000), qPrintable(opener));
        m_driver.click(opener);
        QVERIFY2(m_driver.waitFor(sheetName, 10000), qPrintable(shot));
        // The sheet's own box holds its contents, once its opening animation has ended.
        QQuickItem *sheet = m_driver.visibleItem(sheetName)->parentItem();
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        const QRectF box = sceneRect(sheet);
        const QRectF window(QPointF(0, 0), m_driver.window()->size());
        QVERIFY2(box.width() >= 200 && box.height() >= 120,
                 qPrintable(QStringLiteral("%1: %2x%3").arg(shot).arg(box.width()).arg(box.height())));
        QVERIFY2(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box),
                 qPrintable(QStringLiteral("%1 outside the window: %2,%3 %4x%5")
                                .arg(shot)
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())));
        m_driver.screenshot(shot);
        QTest::keyClick(m_driver.window(), Qt::Key_Escape);
        QTRY_VERIFY2(!m_driver.visibleItem(sheetName), qPrintable(shot + " stays after Escape"));
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        // The first click after it reaches the page: the opener opens it again.
        m_driver.click(opener);
        QVERIFY2(m_driver.waitFor(sheetName, 10000),
                 qPrintable(shot + ": the click after Escape was swallowed"));
        QTest::keyClick(m_driver.window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_driver.visibleItem(sheetName));
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
    }

    /// Each provider status shown, read against the pixels drawn beside it, once the page
    /// lists the stored providers and stands still.
    void checkProviderStatuses(const QString &shot, QStringList &findings)
    {
        QVERIFY(m_driver.waitFor(QStringLiteral("providerRows")));
        QQuickItem *panel = m_driver.visibleItem(QStringLiteral("providersPanel"));
        QVERIFY(panel);
        auto *controller = panel->property("controller").value<QObject *>();
        auto *rows = controller ? controller->property("rows").value<QAbstractItemModel *>()
                                : nullptr;
        QVERIFY(rows);
        // The stored providers come with the first pull from the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(configuredRows(rows) > 0, 60000);
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        QList<QQuickItem *> labels;
        test::look::walk(root(), [&labels](QQuickItem *item) {
            if (item->objectName() == QLatin1String("providerStatus"))
                labels << item;
        });
        if (labels.isEmpty())
            m_driver.screenshot(shot + QStringLiteral("-no-statuses"));
        QVERIFY2(!labels.isEmpty(), qPrintable(shot));
        m_driver.screenshot(shot);
        const QImage image = m_driver.window()->grabWindow();
        for (QQuickItem *label : std::as_const(labels)) {
            const QRectF box = sceneRect(label);
            // The tile's own padding, just left of the text, shows what lies under it.
            const double ratio = test::look::contrastOver(
                image, label, QPointF(box.left() - 6, box.center().y()));
            if (ratio > 0 && ratio < 4.5)
                findings << QStringLiteral("%1: \"%2\" at %3:1")
                                .arg(shot, label->property("text").toString())
                                .arg(ratio, 0, 'f', 2);
        }
    }

    /// Scrolls the views around the named item until its bottom is in the window: a form
    /// taller than the window has its last fields and its button further down.
    void scrollIntoView(const QString &name)
    {
        QQuickItem *item = nullptr;
        const std::function<void(QQuickItem *)> find = [&](QQuickItem *at) {
            if (!at->isVisible())
                return;
            if (at->objectName() == name)
                item = at;
            for (QQuickItem *child : at->childItems())
                find(child);
        };
        QTRY_VERIFY2_WITH_TIMEOUT((find(root()), item != nullptr), qPrintable(name), 30000);
        const qreal windowBottom = m_driver.window()->height();
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            const qreal shownBottom =
                std::min(p->height(), windowBottom - p->mapToScene(QPointF(0, 0)).y());
            const qreal bottom = item->mapToItem(p, QPointF(0, item->height())).y();
            if (bottom > shownBottom)
                p->setProperty("contentY",
                               p->property("contentY").toReal() + bottom - shownBottom + 24);
        }
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
    }

    /// Two presses on an item with no time between them, as a double click gives.
    void doublePress(const QString &name)
    {
        QVERIFY2(m_driver.waitFor(name, 10000), qPrintable(name));
        QPointer<QQuickItem> item = m_driver.visibleItem(name);
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        QVERIFY(item);
        const QPoint centre =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_driver.window(), Qt::LeftButton, {}, centre);
        QTest::mouseClick(m_driver.window(), Qt::LeftButton, {}, centre);
    }

    /// What a row of the double-press table counts: the daemon's requests of that line after
    /// `sinceSeq`, or the rows of a list in the window.
    int countOf(const QString &what, double sinceSeq) const
    {
        if (what.startsWith(QStringLiteral("POST "))) {
            int count = 0;
            for (const QJsonObject &r : test::daemonRequests()) {
                count += r.value("seq").toDouble() > sinceSeq &&
                                 r.value("method").toString() + QLatin1Char(' ') +
                                         r.value("path").toString() ==
                                     what
                             ? 1
                             : 0;
            }
            return count;
        }
        QQuickItem *list = m_driver.visibleItem(what);
        return list ? list->property("count").toInt() : 0;
    }

private Q_SLOTS:
    void initTestCase() { test::QmlWarningCollector::install(); }
    void cleanupTestCase()
    {
        if (m_process)
            m_driver.close(m_process);
        m_home.reset();
        test::QmlWarningCollector::uninstall();
    }

    void pathsAUserTakes()
    {
        test::TempDataDir home;
        // The driver turns the provider plugins on: the providers of a plugin that is off are
        // left out of the list.
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        auto theme = process->container().notifier(themeModeProvider);
        QStringList findings;

        for (const bool dark : {false, true}) {
            test::await(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");

            router->go(QStringLiteral("/resources?tab=resources"));
            QVERIFY(m_driver.waitFor(QStringLiteral("resourcesFilters")));
            openFiltersAndSearch(true);
            openFiltersAndSearch(false);
            if (QTest::currentTestFailed())
                return;

            router->go(QStringLiteral("/settings/providers"));
            checkProviderStatuses(QStringLiteral("providers") + suffix, findings);
            if (QTest::currentTestFailed())
                return;

            m_driver.click(QStringLiteral("settingsTab_Sharing"));
            checkSheet(QStringLiteral("shareAccess"), QStringLiteral("createShareContent"),
                       QStringLiteral("share-sheet") + suffix);
            if (QTest::currentTestFailed())
                return;
        }

        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));

        // A wrong password on the smallest window: the error pushes nothing out of it.
        m_driver.window()->resize(800, 600);
        QTRY_COMPARE(m_driver.window()->size(), QSize(800, 600));
        m_driver.click(QStringLiteral("profileButton"));
        QVERIFY(m_driver.waitFor(QStringLiteral("profileSignOut"), 5000));
        m_driver.click(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);
        QVERIFY(m_driver.waitFor(QStringLiteral("userTile_ann"), 30000));
        m_driver.click(QStringLiteral("userTile_ann"));
        QVERIFY(m_driver.typeUntilHeld(QStringLiteral("passwordField"),
                                       QStringLiteral("wrong horse")));
        m_driver.click(QStringLiteral("submit"));
        QVERIFY(m_driver.waitFor(QStringLiteral("loginError"), 30000));
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        m_driver.screenshot(QStringLiteral("sign-in-error-800x600"));
        // Wholly shown: inside the window and inside every clipping box around it.
        QQuickItem *submit = m_driver.visibleItem(QStringLiteral("submit"));
        QVERIFY(submit);
        const QRectF button = sceneRect(submit);
        QRectF shown = button & QRectF(0, 0, 800, 600);
        for (QQuickItem *p = submit->parentItem(); p; p = p->parentItem()) {
            if (p->clip())
                shown &= sceneRect(p);
        }
        QVERIFY2(shown == button, qPrintable(QStringLiteral("the sign-in button at %1..%2 shows "
                                                            "%3..%4")
                                                 .arg(button.top())
                                                 .arg(button.bottom())
                                                 .arg(shown.top())
                                                 .arg(shown.bottom())));

        m_driver.close(process);
        const QStringList warnings = test::QmlWarningCollector::warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // One press sends one request: a double click on the button that saves an editor, a
    // sheet or a form stores one record, whichever it is (the first press closes the editors
    // and sheets). Add user signs the new account in, so it comes last.
    void aDoublePressStoresOne_data()
    {
        QTest::addColumn<QString>("route");
        // Pressed in turn to reach the form.
        QTest::addColumn<QStringList>("openers");
        // "field=text" types into a field; "field#n" chooses the n-th item of a drop-down.
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("confirm");
        // A daemon request line to count, or a list whose rows are counted.
        QTest::addColumn<QString>("counted");
        QTest::addColumn<bool>("closes");
        const QString named = QStringLiteral("Twice pressed");
        QTest::newRow("rule editor") << "/workflows?tab=rules" << QStringList{"addAutomation"}
                                     << QStringList{"ruleField_name=" + named} << "ruleCreate"
                                     << "POST /api/v1/rules" << true;
        QTest::newRow("workflow editor") << "/workflows" << QStringList{"addAutomation"}
                                         << QStringList{"workflowName=" + named} << "workflowSave"
                                         << "POST /api/v1/workflows" << true;
        QTest::newRow("scene editor") << "/scenes" << QStringList{"addScene"}
                                      << QStringList{"sceneName=" + named} << "sceneSave"
                                      << "scenesList" << true;
        QTest::newRow("area editor") << "/resources?tab=areas" << QStringList{"resourcesAddFab"}
                                     << QStringList{"areaNameField=" + named} << "areaEditorSave"
                                     << "areasGrid" << true;
        QTest::newRow("share sheet")
            << "/settings" << QStringList{"settingsTab_Sharing", "shareAccess"}
            << QStringList{"granteeField#0", "targetField#0"} << "createShare"
            << "POST /api/v1/shares" << true;
        QTest::newRow("add user") << "/" << QStringList{"profileButton", "profileAddUser"}
                                  << QStringList{"usernameField=twice", "displayNameField=" + named,
                                                 "passwordField=twice pressed"}
                                  << "createSubmit"
                                  << "POST /api/v1/auth/register" << true;
    }
    void aDoublePressStoresOne()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, openers);
        QFETCH(QStringList, inputs);
        QFETCH(QString, confirm);
        QFETCH(QString, counted);
        QFETCH(bool, closes);
        if (!m_process) {
            m_home = std::make_unique<test::TempDataDir>();
            m_process = m_driver.startWithNewAccount(*m_home, 1280, 800);
            QVERIFY(m_process);
        }
        m_process->root().router()->go(route);
        for (const QString &opener : std::as_const(openers)) {
            QVERIFY2(m_driver.waitFor(opener), qPrintable(opener));
            // A list still filling in rebuilds its rows under the pointer.
            QVERIFY(test::look::waitUntilStill(m_driver.window()));
            // A view reading its state first keeps its buttons off until then.
            QTRY_VERIFY_WITH_TIMEOUT(
                m_driver.visibleItem(opener) && m_driver.visibleItem(opener)->isEnabled(), 30000);
            m_driver.click(opener);
        }
        for (const QString &input : std::as_const(inputs)) {
            const qsizetype typed = input.indexOf(QLatin1Char('='));
            if (typed > 0) {
                scrollIntoView(input.left(typed));
                QVERIFY(m_driver.typeUntilHeld(input.left(typed), input.mid(typed + 1)));
                continue;
            }
            const qsizetype chosen = input.indexOf(QLatin1Char('#'));
            const QString field = input.left(chosen);
            QVERIFY2(m_driver.waitFor(field, 30000), qPrintable(field));
            QVERIFY(QMetaObject::invokeMethod(m_driver.visibleItem(field), "chosen",
                                              Q_ARG(int, input.mid(chosen + 1).toInt())));
        }
        double lastSeq = 0;
        for (const QJsonObject &r : test::daemonRequests())
            lastSeq = qMax(lastSeq, r.value("seq").toDouble());
        const int before = countOf(counted, lastSeq);

        scrollIntoView(confirm);
        doublePress(confirm);
        if (closes)
            QTRY_VERIFY2(!m_driver.visibleItem(confirm), "the editor stays open");
        QTRY_VERIFY_WITH_TIMEOUT(countOf(counted, lastSeq) > before, 30000);
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
        QCOMPARE(countOf(counted, lastSeq), before + 1);
    }
};

KESTRUNE_TEST(UserPathsTest)
#include "tst_user_paths.moc"
