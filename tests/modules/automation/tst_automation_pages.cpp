// The workflows, scenes and search pages in the real root window over the production
// backends and the Node.js test daemon: what an operator clicks, and screenshots of every
// page and editor at 1280x800 and 800x600, light and dark, under "screenshots" beside the
// test. Fails on a QML warning and on a blank picture.
#include "../../app/app_window.h"
#include "automation_harness.h"

#include "app/container_services.h"
#include "app/global_search_model.h"
#include "core/runtime/connection_mode_store.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/automation/scenes_page_backend.h"
#include "modules/automation/workflows_page_backend.h"
#include "modules/dashboard/dashboard_page_backend.h"
#include "modules/settings/settings_backend.h"
#include "shared/themes/kestrune_theme.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// A signed-in console over the harness's container: the pages' backends and the search.
struct Console
{
    // The harness is built from the daemon's address first, then the page backends are registered,
    // and the window comes last. That order matters because the window shows the dashboard as soon
    // as it exists and its pages look up backends that must be in place by then.
    explicit Console(AutomationDaemon &daemon, int width = 1280, int height = 800)
        : harness(daemon.url())
    {
        // A page's failure nobody handles (an empty backend hook) fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Unhandled failure")));
        harness.sync();
        // The window opens on the dashboard, and the pages lead to the settings.
        setDashboardPageBackend(DashboardPageBackend::fromContainer(harness.container));
        setSettingsBackend(SettingsBackend::fromContainer(harness.container));
        setWorkflowsPageBackend(WorkflowsPageBackend::fromContainer(harness.container));
        setScenesPageBackend(ScenesPageBackend::fromContainer(harness.container));
        KestruneApp::Services services;
        // The answer is a constant and is not read from the container, so the router sees an
        // authenticated session for the whole test, even when a test changes the connection mode.
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        // The search comes from the same container as the page backends, so results and pages draw
        // on the same daemon.
        services.search = containerServices(harness.container).search;
        window = std::make_unique<AppWindow>(services, width, height);
    }
    ~Console()
    {
        // The window goes first, while its pages can still reach their backends. Clearing the
        // setters afterwards drops the backends made from this container before the harness is
        // destroyed, and leaves none of them behind for the next Console.
        window.reset();
        setDashboardPageBackend({});
        setSettingsBackend({});
        setWorkflowsPageBackend({});
        setScenesPageBackend({});
    }

    void seedScenes()
    {
        // The three scenes cover the ways a scene can refer to an area: one that exists, an id for
        // which no area is stored here, and none at all. The second also has an empty description.
        // Tests that need scene cards must call this before they go to the scenes page.
        auto scenes = harness.container.read(sceneRepositoryProvider);
        auto areas = harness.container.read(areaRepositoryProvider);
        await(areas->upsert(
            {QStringLiteral("area-living"), QStringLiteral("Living room"), std::nullopt}));
        // Each upsert is awaited before the next begins, so all three scenes are stored when the
        // function returns. The lambda captures by reference, which is sound because it runs only
        // inside this function.
        const auto add = [&](const char *id, const char *name, const char *description,
                             std::optional<QString> area, QList<SceneStep> steps) {
            SceneModel scene;
            scene.id = QString::fromLatin1(id);
            scene.contextId = QStringLiteral("personal");
            scene.name = QString::fromUtf8(name);
            scene.description = QString::fromUtf8(description);
            scene.areaId = std::move(area);
            scene.steps = std::move(steps);
            scene.createdAt = scene.updatedAt = DateTime::nowUtc();
            await(scenes->upsert(scene));
        };
        const auto step = [](const char *resource, const char *action) {
            SceneStep s;
            s.resourceId = QString::fromLatin1(resource);
            s.action = QString::fromLatin1(action);
            return s;
        };
        add("scene-evening", "Evening", "Lamp on, TV off", QStringLiteral("area-living"),
            {step("light-living-lamp", "light.on"), step("switch-tv-plug", "switch.off")});
        add("scene-movie", "Movie night", "", QStringLiteral("area-gone"),
            {step("light-living-ceiling", "light.off")});
        add("scene-morning", "Morning", "Kitchen strip on before breakfast", std::nullopt,
            {step("light-kitchen-strip", "switch.on"), step("light-living-ceiling", "light.on"),
             step("switch-tv-plug", "switch.on")});
    }

    /// A dialog by name: the window's search overlay, or one a page exposes.
    QObject *popup(const char *name) const
    {
        const QString n = QString::fromLatin1(name);
        if (n == QLatin1String("searchOverlay"))
            return window->window()->property("searchOverlay").value<QObject *>();
        // These two names belong to the scenes page and other names are looked up on the workflows
        // page, so a further scene dialog has to be added here. The result is null while the page
        // that owns the dialog is not shown.
        const bool onScenes =
            n == QLatin1String("sceneEditor") || n == QLatin1String("deleteSceneDialog");
        QQuickItem *page =
            window->find(onScenes ? QStringLiteral("scenesPage") : QStringLiteral("workflowsPage"));
        if (!page)
            return nullptr;
        // The delete dialog is the one whose property differs from the name used in the tests; for
        // the others, name and property are the same.
        const char *property = n == QLatin1String("deleteSceneDialog") ? "deleteDialog" : name;
        return page->property(property).value<QObject *>();
    }
    bool isOpen(const char *name) const
    {
        // Qt Quick sets "opened" once the enter transition has finished and clears it when the
        // exit transition starts. A false result can therefore mean a dialog still fading out,
        // which is why steps that click the page underneath wait for isGone. A missing dialog
        // counts as not open.
        QObject *p = popup(name);
        return p && p->property("opened").toBool();
    }
    /// Closed and done with its exit transition: until then the modal dialog still takes the
    /// clicks meant for the page below it.
    bool isGone(const char *name) const
    {
        QObject *p = popup(name);
        return !p || !p->property("visible").toBool();
    }
    QQuickItem *inPopup(const char *popupName, const QString &item) const
    {
        // The search starts at the parent of the content item, not at the content item itself,
        // because a dialog's header and footer are its siblings: buttons placed there are found as
        // well as the fields in the content.
        QObject *dialog = popup(popupName);
        auto *p =
            dialog ? qobject_cast<QQuickItem *>(dialog->property("contentItem").value<QObject *>())
                   : nullptr;
        return AppWindow::findIn(p ? p->parentItem() : nullptr, item, true);
    }

    /// Opens an editor as a user does: the rule or workflow editor on a new one from the add
    /// button, the scene editor on a new scene or ("editScene") on the seeded "Evening" with
    /// its two steps, or the workflow editor ("editWorkflow") on "Holiday mode".
    /// `again`: on the page already shown.
    const char *openEditor(const QByteArray &kind, bool again = false)
    {
        // The missing first letter is deliberate: "cene" matches both "scene" and "editScene",
        // whose capital letters differ.
        const bool scene = kind.contains("cene");
        if (again)
            ;
        else if (scene)
            window->router().go(QStringLiteral("/scenes"));
        else
            window->router().go(kind == "rule" ? QStringLiteral("/workflows?tab=rules")
                                               : QStringLiteral("/workflows"));
        // The name is a string literal, so the returned pointer stays valid, and it is what popup,
        // inPopup, firstField and the step helpers expect. They take this name and not the kind:
        // "editScene" becomes "sceneEditor", for example.
        const char *name = scene ? "sceneEditor" : kind == "rule" ? "ruleEditor" : "workflowEditor";
        QQuickItem *opener = nullptr;
        if (kind == "editScene") {
            // QTRY_VERIFY contains a bare return, which a function returning a value cannot hold,
            // so it is wrapped in a lambda that returns nothing. A timeout marks the test as
            // failed and leaves just the lambda.
            [&] { QTRY_VERIFY(window->find("sceneCard_0")); }();
            opener = AppWindow::findIn(window->find("sceneCard_0"), "editScene", true);
        } else if (kind == "editWorkflow") {
            [&] { QTRY_VERIFY(window->find("workflowCard_1")); }();
            opener = AppWindow::findIn(window->find("workflowCard_1"), "editWorkflow", true);
        } else {
            const QString add =
                scene ? QStringLiteral("addScene") : QStringLiteral("addAutomation");
            // For rules and workflows the first card shows that the list has loaded before the
            // editor is opened over it. Scenes have no such wait, because some tests open the
            // scene editor without seeding any and there would be no card to wait for.
            if (!scene)
                [&] {
                    QTRY_VERIFY(window->find(kind == "rule" ? "ruleCard_0" : "workflowCard_0"));
                }();
            [&] { QTRY_VERIFY(window->find(add)); }();
            opener = window->find(add);
        }
        window->click(opener);
        [&] { QTRY_VERIFY(isOpen(name)); }();
        return name;
    }
    /// The editor's first field and the button that saves it.
    static QString firstField(const char *editor)
    {
        // Expects the editor name returned by openEditor. Anything other than the rule and scene
        // editors is taken to be the workflow editor.
        return QLatin1String(editor) == QLatin1String("ruleEditor")
                   ? QStringLiteral("ruleField_name")
               : QLatin1String(editor) == QLatin1String("sceneEditor")
                   ? QStringLiteral("sceneName")
                   : QStringLiteral("workflowName");
    }
    /// Scrolls the editor to its end, as a wheel would, and presses its "Add step".
    void addStep(const char *editor, const char *button)
    {
        QQuickItem *view = inPopup(editor, QStringLiteral("editorScroller"));
        QVERIFY(view);
        // A step added just before may not have been laid out yet, and contentHeight would then
        // still be the old one, giving a scroll position short of the end.
        kestrune::test::look::waitForLayout(window->window());
        // The last scroll position is the content's height less the view's. When the content is
        // shorter, say 500 in a view of 620, the difference is -120 and the lower bound keeps the
        // view at 0.
        view->setProperty("contentY",
                          qMax(0.0, view->property("contentHeight").toReal() - view->height()));
        // A click goes to the button's place in the window, so a button scrolled out of the view
        // would not receive it. Checking first makes the failure point at the scrolling and not at
        // a click that did nothing.
        QVERIFY(shownInEditor(editor, inPopup(editor, QString::fromLatin1(button))));
        window->click(inPopup(editor, QString::fromLatin1(button)));
    }
    /// Wholly inside the editor's scrolled view.
    bool shownInEditor(const char *editor, QQuickItem *item) const
    {
        QQuickItem *view = inPopup(editor, QStringLiteral("editorScroller"));
        // Not boundingRect(): a text field's is its text's.
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Both rectangles are in scene coordinates, so they can be compared wherever the dialog
        // stands. Without a scroller the rectangle is empty and an ordinary item fails the check.
        const QRectF shown =
            view ? view->mapRectToScene(QRectF(0, 0, view->width(), view->height())) : QRectF();
        // Half a pixel of slack on each side absorbs fractional positions: an item ending at 400.3
        // still fits a view that ends at 400.
        if (shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            return true;
        // The message gives both rectangles for a failed check. Inside a QTRY macro it may appear
        // several times before the check succeeds, and it does not fail the test, since its text
        // does not match the pattern set in the constructor.
        qWarning() << item->objectName() << box << "outside the editor's view" << shown;
        return false;
    }

    // The harness must stay declared before the window: members are destroyed in reverse order, so
    // the container outlives the window that uses its services.
    AutomationHarness harness;
    std::unique_ptr<AppWindow> window;
};

bool daemonSaysOn(AutomationDaemon &daemon, const QString &id)
{
    // The daemon is asked directly, so the answer shows what reached it and not what the page
    // displays. An id that is not listed and a state without "on" both read as false.
    const QJsonArray resources = daemon.call("GET", QStringLiteral("/api/v1/resources"))
                                     .object()
                                     .value("resources")
                                     .toArray();
    for (const auto &value : resources) {
        const QJsonObject r = value.toObject();
        if (r.value("id").toString() == id)
            return r.value("state").toObject().value("on").toBool();
    }
    return false;
}

} // namespace

class AutomationPagesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AutomationDaemon> m_daemon;

private Q_SLOTS:
    void initTestCase() { QmlWarningCollector::install(); }
    void init()
    {
        // Warnings are cleared and a new daemon is started for each test and data row. Card
        // numbers depend on this: a workflow or rule saved by one test would otherwise shift the
        // index another test waits for.
        QmlWarningCollector::warnings().clear();
        m_daemon = std::make_unique<AutomationDaemon>();
        QVERIFY(m_daemon->isRunning());
    }
    void cleanup()
    {
        // By now the test's Console has been destroyed, so warnings raised while its window was
        // torn down are collected too and fail the test here.
        m_daemon.reset();
        QVERIFY2(QmlWarningCollector::warnings().isEmpty(),
                 qPrintable(QmlWarningCollector::warnings().join('\n')));
    }
    void cleanupTestCase() { QmlWarningCollector::uninstall(); }

    void searchPageOpensTheOverlayOnArrival()
    {
        Console c(*m_daemon);
        QVERIFY(c.window->isReady());
        c.window->router().go(QStringLiteral("/search"));
        QTRY_VERIFY(c.isOpen("searchOverlay"));
        // Closing the overlay leaves the search page behind it, whose button opens the overlay
        // again. The wait is for isGone because the next click is meant for that page.
        c.window->click(c.inPopup("searchOverlay", "searchBack"));
        QTRY_VERIFY(c.isGone("searchOverlay"));
        QVERIFY(c.window->find("searchPlaceholder"));

        c.window->click(c.window->find("openSearch"));
        QTRY_VERIFY(c.isOpen("searchOverlay"));
        QCOMPARE(c.inPopup("searchOverlay", "searchOverlayField")->property("text").toString(),
                 QString());
        // Every key starts a search; only what comes in once the last one is typed is final
        // (older outcomes are dropped), and tapping an earlier list races its replacement.
        GlobalSearchModel *search = c.window->app().search();
        bool settled = false;
        // Connected before typing so that no outcome is missed. The flag is assigned at each
        // change and not merely raised: results that arrive while the query is "flo" leave it
        // false, and those for "floor" set it.
        QObject::connect(search, &GlobalSearchModel::resultsChanged, search,
                         [&] { settled = search->query() == QLatin1String("floor"); });
        c.window->type(QStringLiteral("floor"));
        QTRY_VERIFY(settled);
        QTRY_VERIFY(c.inPopup("searchOverlay", "searchResult_0"));
        c.window->click(c.inPopup("searchOverlay", "searchResult_0"));
        QTRY_VERIFY(!c.isOpen("searchOverlay"));
        QTRY_COMPARE(c.window->router().path(), QStringLiteral("/resources/light-living-lamp"));
    }

    void cameraLinkOpensThePrefilledRuleEditorOnce()
    {
        Console c(*m_daemon);
        c.window->router().go(
            QStringLiteral("/workflows?tab=x&from_camera=camera-front-door&trigger=camera.person"));
        QTRY_VERIFY(c.isOpen("ruleEditor"));
        QCOMPARE(c.inPopup("ruleEditor", "ruleField_name")->property("text").toString(),
                 QStringLiteral("When camera.person on camera"));
        QCOMPARE(c.inPopup("ruleEditor", "ruleField_conditionValue")->property("text").toString(),
                 QStringLiteral("camera-front-door"));
        c.window->click(c.inPopup("ruleEditor", "ruleCreate"));
        QTRY_VERIFY(!c.isOpen("ruleEditor"));
        // Cards are numbered from 0, so this is the fourth rule: the one just created joins three
        // that were there before.
        QTRY_VERIFY(c.window->find("ruleCard_3"));
        // An editor that opened a second time would need a moment to appear. Checking at once
        // would pass before that could happen, so the window is given time to come to rest first.
        QVERIFY(test::look::waitUntilStill(c.window->window()));
        QVERIFY(!c.isOpen("ruleEditor"));
    }

    void workflowEditorKeepsItsDialogUntilItCanSave()
    {
        Console c(*m_daemon);
        c.window->router().go(QStringLiteral("/workflows"));
        QTRY_VERIFY(c.window->find("workflowCard_1"));
        c.window->click(c.window->find("addAutomation"));
        QTRY_VERIFY(c.isOpen("workflowEditor"));
        // The name is still empty, so the press must have no effect. The wait that follows
        // matters: a dialog that had begun to close, or was about to, would otherwise still count
        // as open.
        c.window->click(c.inPopup("workflowEditor", "workflowSave"));
        QVERIFY(test::look::waitUntilStill(c.window->window()));
        QVERIFY(c.isOpen("workflowEditor"));
        c.window->click(c.inPopup("workflowEditor", "workflowName"));
        c.window->type(QStringLiteral("Porch"));
        c.window->click(c.inPopup("workflowEditor", "workflowSave"));
        QTRY_VERIFY(!c.isOpen("workflowEditor"));
        QTRY_VERIFY(c.window->find("workflowCard_2"));
    }

    void standaloneShowsOnlyTheModeState()
    {
        Console c(*m_daemon);
        auto modes = c.harness.container.read(connectionModeStoreProvider);
        // The store must be written before the provider is invalidated. The other way round, the
        // provider could read the old mode again and the page would stay as it was.
        await(modes->save(ConnectionMode::standalone));
        c.harness.container.invalidate(connectionModeProvider);
        c.window->router().go(QStringLiteral("/workflows"));
        QTRY_VERIFY(c.window->find("connectedModeRequired"));
        // These need no waiting of their own: once the mode notice is on screen, the tabs and the
        // add button must already be absent.
        QVERIFY(!c.window->find("workflowTabs"));
        QVERIFY(!c.window->find("addAutomation"));
        c.window->click(c.window->find("openSettings"));
        QTRY_COMPARE(c.window->router().path(), QStringLiteral("/settings"));
    }

    void stepResourceChoicesAreMadeWhenTheirMenuOpens()
    {
        // A step lists every resource: thousands on a large home. Adding a step makes none of
        // their menu items; opening its list makes them, and a choice is taken.
        Console c(*m_daemon);
        c.window->router().go(QStringLiteral("/scenes"));
        QTRY_VERIFY(c.window->find("createScene"));
        c.window->click(c.window->find("createScene"));
        QTRY_VERIFY(c.isOpen("sceneEditor"));
        c.addStep("sceneEditor", "addSceneStep");
        QQuickItem *resource = nullptr;
        // The assignment inside the macro is repeated at each poll, so the pointer holds the item
        // once it turns up. The inner parentheses mark it as an intended assignment.
        QTRY_VERIFY((resource = c.inPopup("sceneEditor", "stepResource")));
        QObject *menu = resource->findChild<QObject *>(QStringLiteral("dropdownMenu"));
        QVERIFY(menu);
        auto *choices =
            qobject_cast<QQuickItem *>(menu->property("contentItem").value<QObject *>());
        QVERIFY(choices);
        const QStringList labels = resource->property("model").toStringList();
        // This guards the later check: with just a few resources all the rows could fit in the
        // menu, and "fewer made than listed" could not be told from "all made".
        QVERIFY(labels.size() > 30);
        const auto made = [choices] {
            int rows = 0;
            // The rows of a list view are children of its inner content item, where other items
            // such as a highlight may sit too. Only those with model data are counted as menu
            // entries.
            for (QQuickItem *row :
                 choices->property("contentItem").value<QQuickItem *>()->childItems())
                rows += row->property("modelData").isValid() ? 1 : 0;
            return rows;
        };
        QCOMPARE(made(), 0);

        // A small window: the list is longer than the menu can show.
        c.window->window()->resize(800, 600);
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        // The list knows all its entries while it has built items for just some of them. That
        // difference is what keeps a menu with thousands of resources quick to open.
        QCOMPARE(choices->property("count").toInt(), labels.size());
        QVERIFY2(made() > 0 && made() < labels.size(), qPrintable(QString::number(made())));
        QCOMPARE(
            qobject_cast<QQuickItem *>(menu->property("contentItem").value<QObject *>())->width(),
            resource->width());
        QQuickItem *third = nullptr;
        // The call goes by name because the list view's C++ class is private to Qt. Rows not yet
        // built come back as null; index 2 is near the top and thus among those built.
        QMetaObject::invokeMethod(choices, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, third),
                                  Q_ARG(int, 2));
        QVERIFY(third);
        c.window->click(third);
        QTRY_COMPARE(resource->property("currentIndex").toInt(), 2);
        QTRY_VERIFY(!menu->property("visible").toBool());
        // Closing the menu releases its items again, so a step that has been used costs no more
        // than one whose list was never opened.
        QCOMPARE(made(), 0);
    }

    // Every opening starts at the top with the keys in the first field, whatever the last one
    // left: a field further down, or a button that Space would press unseen.
    void editorsOpenOnTheirFirstFieldAtTheTop_data()
    {
        QTest::addColumn<QByteArray>("editor");
        QTest::newRow("rule") << QByteArray("rule");
        QTest::newRow("workflow") << QByteArray("editWorkflow");
        QTest::newRow("scene") << QByteArray("editScene");
    }
    void editorsOpenOnTheirFirstFieldAtTheTop()
    {
        QFETCH(QByteArray, editor);
        Console c(*m_daemon, 800, 600);
        c.seedScenes();
        QQuickWindow *window = c.window->window();
        const char *name = c.openEditor(editor);
        QQuickItem *first = c.inPopup(name, Console::firstField(name));
        QVERIFY(first);
        // Focus arrives with the opening and may come slightly after it, hence the polling.
        QTRY_COMPARE(window->activeFocusItem(), first);

        // Long enough to scroll; then Tab on to the first button, and scroll to the end.
        QQuickItem *view = c.inPopup(name, QStringLiteral("editorScroller"));
        QVERIFY(view);
        QObject *model = c.popup(name)->property("editor").value<QObject *>();
        // Steps are added until the content exceeds the view by more than 40 pixels, five at most.
        // An editor without a model skips the loop and has to be tall enough by itself, which the
        // contentY check further down confirms.
        for (int i = 0; model && i < 5; ++i) {
            kestrune::test::look::waitForLayout(window);
            if (view->property("contentHeight").toReal() > view->height() + 40)
                break;
            QMetaObject::invokeMethod(model, "addStep");
        }
        kestrune::test::look::waitForLayout(window);
        const auto onButton = [window] {
            return window->activeFocusItem() &&
                   window->activeFocusItem()->inherits("QQuickAbstractButton");
        };
        // Tab is pressed until the focus is on a button, with a limit of 40 so that a form whose
        // focus never reaches one fails and does not hang. The button is recognised by class name
        // because Qt keeps that class private.
        for (int i = 0; i < 40 && !onButton(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(onButton());
        view->setProperty("contentY", view->property("contentHeight").toReal() - view->height());
        QVERIFY(view->property("contentY").toReal() > 0);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(c.isGone(name));

        // Passing true reopens the editor without navigating, so the page and its dialog stay the
        // same objects. That is why the pointers to the first field and the scroller from the
        // first opening can be compared again.
        QCOMPARE(c.openEditor(editor, true), name);
        QTRY_COMPARE(window->activeFocusItem(), first);
        QCOMPARE(view->property("contentY").toReal(), 0.0);
        QVERIFY(c.shownInEditor(name, first));
        const QString before = first->property("text").toString();
        // A space followed by a letter shows where the keys go: in the field they extend the text,
        // so "Evening" becomes "Evening x", whereas on a focused button Space would press it and
        // the text would lack the blank.
        QTest::keyClick(window, Qt::Key_Space);
        c.window->type(QStringLiteral("x"));
        QVERIFY(c.isOpen(name));
        QCOMPARE(first->property("text").toString(), before + QStringLiteral(" x"));
    }

    // "Add step" at the end of a long editor: the new step and the button stay in view.
    void addStepShowsTheNewStep_data()
    {
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("add");
        QTest::newRow("workflow") << QByteArray("editWorkflow") << "workflowStep_%1"
                                  << "addWorkflowStep";
        QTest::newRow("scene") << QByteArray("editScene") << "sceneStep_%1"
                               << "addSceneStep";
    }
    void addStepShowsTheNewStep()
    {
        QFETCH(QByteArray, editor);
        QFETCH(QString, step);
        QFETCH(QString, add);
        Console c(*m_daemon, 800, 600);
        c.seedScenes();
        const char *name = c.openEditor(editor);
        QObject *model = c.popup(name)->property("editor").value<QObject *>();
        QVERIFY(model);
        for (int i = 0; i < 3; ++i) {
            // The count before adding is also the index of the new row, since rows start at 0:
            // with two steps present, the new one is sceneStep_2.
            const int steps = model->property("count").toInt();
            QQuickItem *button = c.inPopup(name, add);
            c.addStep(name, qPrintable(add));
            QTRY_COMPARE(model->property("count").toInt(), steps + 1);
            QQuickItem *added = c.inPopup(name, step.arg(steps));
            QVERIFY(added);
            // Both must be visible together. Scrolling to the step alone could push the button out
            // of the view, and a second step could then not be added without scrolling by hand.
            QTRY_VERIFY2(c.shownInEditor(name, added) && c.shownInEditor(name, button),
                         qPrintable(QStringLiteral("step %1").arg(steps)));
        }
        QVERIFY(c.isOpen(name));
    }

    // A step added, retyped or removed changes its own row only: what the user typed into the
    // other steps, the field the keys are in and the place the view is scrolled to all stay.
    void stepEditsKeepTheUsersPlace_data()
    {
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<QString>("operation");
        // The action fields from the first step down after the change; "-" a hidden one.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("focusedRow");
        QTest::newRow("workflow: add")
            << QByteArray("workflow") << "add"
            << QStringList{"keep-0", "keep-1", "keep-2", "switch.off"} << 2;
        QTest::newRow("workflow: retype")
            << QByteArray("workflow") << "retype" << QStringList{"-", "keep-1", "keep-2"} << 2;
        QTest::newRow("workflow: remove")
            << QByteArray("workflow") << "remove" << QStringList{"keep-1", "keep-2"} << 1;
        QTest::newRow("scene: add")
            << QByteArray("scene") << "add" << QStringList{"keep-0", "keep-1", "keep-2", "*"} << 2;
        QTest::newRow("scene: remove")
            << QByteArray("scene") << "remove" << QStringList{"keep-1", "keep-2"} << 1;
    }
    void stepEditsKeepTheUsersPlace()
    {
        QFETCH(QByteArray, editor);
        QFETCH(QString, operation);
        QFETCH(QStringList, actions);
        QFETCH(int, focusedRow);
        Console c(*m_daemon, 800, 600);
        QQuickWindow *window = c.window->window();
        const char *name = c.openEditor(editor);
        QObject *model = c.popup(name)->property("editor").value<QObject *>();
        QVERIFY(model);
        const QString stepName =
            QLatin1String(editor == "scene" ? "sceneStep_%1" : "workflowStep_%1");
        // The field is looked up afresh by row number, since a row's number changes when a step
        // above it goes. A hidden field is not found and gives null, which the comparison below
        // writes as "-".
        const auto actionField = [&](int row) {
            return AppWindow::findIn(c.inPopup(name, stepName.arg(row)),
                                     QStringLiteral("stepAction"), true);
        };
        while (model->property("count").toInt() < 3)
            QMetaObject::invokeMethod(model, "addStep");
        // A new workflow starts with a delay: every step an action to type into.
        if (editor == "workflow")
            QMetaObject::invokeMethod(model, "setKind", Q_ARG(int, 0), Q_ARG(int, 0));
        QQuickItem *view = c.inPopup(name, QStringLiteral("editorScroller"));
        for (int row = 0; row < 3; ++row) {
            QTRY_VERIFY(actionField(row));
            // Select all makes the typed text replace the default action, leaving exactly
            // "keep-0", "keep-1" and "keep-2". Distinct texts show which step ended up in which
            // row.
            actionField(row)->forceActiveFocus();
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            c.window->type(QStringLiteral("keep-%1").arg(row));
        }
        // QPointer turns null when its item is destroyed. If the editor rebuilt its rows after a
        // change, this would show it, even with an identical looking field in the same place.
        const QPointer<QQuickItem> focused = actionField(2);
        QCOMPARE(window->activeFocusItem(), focused.data());
        // The view must have more than 40 pixels to scroll, or position 40 would lie beyond its
        // end and could be corrected for reasons that have nothing to do with the edit.
        QTRY_VERIFY(view->property("contentHeight").toReal() - view->height() > 40);
        view->setProperty("contentY", 40);

        if (operation == QLatin1String("add"))
            QMetaObject::invokeMethod(model, "addStep");
        else if (operation == QLatin1String("retype"))
            QMetaObject::invokeMethod(model, "setKind", Q_ARG(int, 0), Q_ARG(int, 1));
        else
            QMetaObject::invokeMethod(model, "removeStep", Q_ARG(int, 0));
        kestrune::test::look::waitForLayout(window);

        QTRY_COMPARE(model->property("count").toInt(), actions.size());
        for (int row = 0; row < actions.size(); ++row) {
            QQuickItem *field = actionField(row);
            // The scene's added step takes its default action from elsewhere, so "*" leaves its
            // text unchecked. The other rows must match exactly.
            if (actions.at(row) != QLatin1String("*"))
                QTRY_COMPARE(field ? field->property("text").toString() : QStringLiteral("-"),
                             actions.at(row));
        }
        QVERIFY(focused);
        QCOMPARE(window->activeFocusItem(), focused.data());
        // The focused item was row 2 at first. After row 0 is removed, the same object has to be
        // found as row 1, so the row moved up and was not built anew.
        QCOMPARE(focused.data(), actionField(focusedRow));
        QCOMPARE(view->property("contentY").toReal(), 40.0);
    }

    // Enter on "Remove step" leaves the keys on the step that took its place, else the one
    // before, else "Add step": the next Tab goes on inside the editor.
    void removeStepByKeysFocusesTheNeighbour_data()
    {
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<QString>("add");
        QTest::newRow("workflow") << QByteArray("workflow") << "addWorkflowStep";
        QTest::newRow("scene") << QByteArray("scene") << "addSceneStep";
    }
    void removeStepByKeysFocusesTheNeighbour()
    {
        QFETCH(QByteArray, editor);
        QFETCH(QString, add);
        Console c(*m_daemon, 800, 600);
        QQuickWindow *window = c.window->window();
        const char *name = c.openEditor(editor);
        QObject *model = c.popup(name)->property("editor").value<QObject *>();
        QVERIFY(model);
        const QString stepName =
            QLatin1String(editor == "scene" ? "sceneStep_%1" : "workflowStep_%1");
        while (model->property("count").toInt() < 3)
            QMetaObject::invokeMethod(model, "addStep");
        const auto stepOfFocus = [&]() -> QString {
            // Focus may land on any control inside a step, so the search climbs to the enclosing
            // row. Cutting "%1" off the pattern leaves the prefix, such as "sceneStep_". Outside a
            // step the focused item's own name is returned, which covers the "Add step" button.
            for (QQuickItem *p = window->activeFocusItem(); p; p = p->parentItem()) {
                if (p->objectName().startsWith(stepName.left(stepName.size() - 2)))
                    return p->objectName();
            }
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        // Removing the middle step, then the last, then the only one.
        for (const auto &[row, expected] :
             {std::pair{1, stepName.arg(1)}, std::pair{1, stepName.arg(0)}, std::pair{0, add}}) {
            // Starting from three steps: removing row 1 moves the old row 2 into its place, so row
            // 1 has the focus. Removing row 1 again takes the last, so the focus falls back to row
            // 0. Removing that leaves no step and the add button gets it.
            const int count = model->property("count").toInt();
            QTRY_VERIFY(c.inPopup(name, stepName.arg(row)));
            QQuickItem *remove = AppWindow::findIn(c.inPopup(name, stepName.arg(row)),
                                                   QStringLiteral("removeStep"), true);
            QVERIFY(remove);
            remove->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(model->property("count").toInt(), count - 1);
            QTRY_COMPARE(stepOfFocus(), expected);
            // As from the keyboard: a field shows its focus, a button its ring.
            QCOMPARE(window->activeFocusItem()->property("focusReason").toInt(),
                     int(Qt::TabFocusReason));
        }
        QVERIFY(c.isOpen(name));
    }

    void sceneCardActivatesAndDeletes()
    {
        Console c(*m_daemon);
        c.seedScenes();
        c.window->router().go(QStringLiteral("/scenes"));
        QTRY_VERIFY(c.window->find("sceneCard_0"));
        // The lamp has to be off at the start, or finding it on afterwards would not prove that
        // the scene did it.
        QVERIFY(!daemonSaysOn(*m_daemon, "light-living-lamp"));
        c.window->click(AppWindow::findIn(c.window->find("sceneCard_0"), "activateScene", true));
        QTRY_VERIFY(daemonSaysOn(*m_daemon, "light-living-lamp"));
        // The second step of the scene is checked as well, so an activation that stopped after the
        // first would not pass. Polling is needed because the daemon changes state some time after
        // the click.
        QTRY_VERIFY(!daemonSaysOn(*m_daemon, "switch-tv-plug"));

        c.window->click(AppWindow::findIn(c.window->find("sceneCard_2"), "deleteScene", true));
        QTRY_VERIFY(c.isOpen("deleteSceneDialog"));
        c.window->click(c.inPopup("deleteSceneDialog", "confirmDeleteScene"));
        // Cards are numbered without gaps, so with three scenes the index 2 disappears whichever
        // scene was deleted.
        QTRY_VERIFY(!c.window->find("sceneCard_2"));
    }
};

class AutomationScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;
    std::unique_ptr<AutomationDaemon> m_daemon;

private Q_SLOTS:
    void initTestCase()
    {
        m_run.begin();
        // One daemon serves all the rows here, unlike in the class above. This works because the
        // rows leave its workflows and rules unchanged: the editors are closed with Escape, and
        // added steps are dropped instead of saved.
        m_daemon = std::make_unique<AutomationDaemon>();
        QVERIFY(m_daemon->isRunning());
    }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        // The theme is a single shared instance, so a dark row would colour whatever runs next.
        // Resetting it in cleanup also covers a row that failed halfway.
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        m_run.endRow();
    }
    void cleanupTestCase()
    {
        m_run.end();
        m_daemon.reset();
    }

    void pages_data() { addScreenRows(); }
    void pages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        // The theme is set before the window is built, so the first frame already has the right
        // colours.
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        Console c(*m_daemon, width, height);
        QVERIFY(c.window->isReady());
        c.seedScenes();
        QQuickWindow *window = c.window->window();
        const QString suffix = test::screenRowSuffix(width, height, dark);

        c.window->router().go(QStringLiteral("/workflows"));
        QTRY_VERIFY(c.window->find("workflowCard_1"));
        m_run.save(window, "workflows" + suffix);
        c.window->click(AppWindow::findIn(c.window->find("workflowCard_0"), "editWorkflow", true));
        QTRY_VERIFY(c.isOpen("workflowEditor"));
        m_run.save(window, "workflow_editor" + suffix);
        // The picture shows the editor scrolled to its end with the new step in view. The first
        // workflow has a single step, which makes the added one number 1.
        c.addStep("workflowEditor", "addWorkflowStep");
        QTRY_VERIFY(c.inPopup("workflowEditor", "workflowStep_1"));
        m_run.save(window, "workflow_editor_step_added" + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
        // The tab clicked next lies under the modal dialog, which goes on taking clicks until its
        // exit transition is over.
        QTRY_VERIFY(c.isGone("workflowEditor"));

        c.window->click(c.window->find("tab_Automation"));
        QTRY_VERIFY(c.window->find("ruleCard_0"));
        m_run.save(window, "automation" + suffix);
        c.window->click(c.window->find("addAutomation"));
        QTRY_VERIFY(c.isOpen("ruleEditor"));
        m_run.save(window, "rule_editor" + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(c.isGone("ruleEditor"));

        c.window->router().go(QStringLiteral("/scenes"));
        QTRY_VERIFY(c.window->find("sceneCard_2"));
        m_run.save(window, "scenes" + suffix);
        c.window->click(AppWindow::findIn(c.window->find("sceneCard_0"), "editScene", true));
        QTRY_VERIFY(c.isOpen("sceneEditor"));
        m_run.save(window, "scene_editor" + suffix);
        c.addStep("sceneEditor", "addSceneStep");
        // "Evening" has two steps, so the added one is number 2.
        QTRY_VERIFY(c.inPopup("sceneEditor", "sceneStep_2"));
        m_run.save(window, "scene_editor_step_added" + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(c.isGone("sceneEditor"));

        c.window->router().go(QStringLiteral("/search"));
        QTRY_VERIFY(c.isOpen("searchOverlay"));
        // No click comes first: the overlay's field has the keys as soon as it opens. Waiting for
        // the second result makes sure that the picture shows a list and not a half-filled
        // overlay.
        c.window->type(QStringLiteral("light"));
        QTRY_VERIFY(c.inPopup("searchOverlay", "searchResult_1"));
        m_run.save(window, "search_results" + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!c.isOpen("searchOverlay"));
        // With the overlay closed, the last picture is of the search page itself.
        m_run.save(window, "search" + suffix);
    }
};

KESTRUNE_TEST(AutomationPagesTest)
KESTRUNE_TEST(AutomationScreenshotsTest)
#include "tst_automation_pages.moc"
