#include "app/auth_page_backend.h"
#include "app/kestrune_app_keys.h"
#include "app/shell_arrival_trim.h"
#include "app_window.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/first_frame_gate.h"
#include "look_checks.h"
#include "shared/widgets/kestrune_messenger.h"
#include "test_main.h"
#include "welcome_backend.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kestrune;
using S = RouterSessionState;

namespace {

/// The text of the error box at or under `item` (its `message`).
QString shownMessage(QQuickItem *item)
{
    if (!item)
        return {};
    const QVariant message = item->property("message");
    if (message.isValid())
        return message.toString();
    for (QQuickItem *child : item->childItems()) {
        const QString found = shownMessage(child);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

struct Session
{
    RedirectState state{S::Authenticated, true, false};
    QList<bool> previews;

    KestruneApp::Services services()
    {
        KestruneApp::Services s;
        s.redirectState = [this] { return state; };
        s.setKioskPreview = [this](bool on) {
            previews << on;
            state.kioskPreview = on;
        };
        return s;
    }
};

/// Forty resource hits for any query, named after it: more rows than a window shows.
QCoro::Task<QList<SearchHit>> fortyHits(QString query, std::shared_ptr<SearchTicket>)
{
    QList<SearchHit> hits;
    for (int i = 0; i < 40; ++i)
        hits.append({"resource", query + QString::number(i), "/resources/" + query});
    co_return hits;
}

QRectF sceneRect(QQuickItem *item)
{
    return item ? item->mapRectToScene(item->boundingRect()) : QRectF();
}

} // namespace

Q_DECLARE_METATYPE(kestrune::RedirectState)

class TestShellUi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signInRouteWhileTheSessionRestores()
    {
        Session session;
        session.state = {};
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        QCOMPARE(w.router().location(), QStringLiteral("/login"));
        QVERIFY(w.find("page_AuthGatePage"));
        QVERIFY(!w.find("appShell"));
        session.state = {S::Authenticated, true, false};
        w.router().refresh();
        QTRY_VERIFY(w.find("appShell"));
        QVERIFY(w.find("page_DashboardPage"));
        QVERIFY(!w.find("page_AuthGatePage"));
    }

    void shellArrivalTrimsAndEveryScreenStillDraws()
    {
        // The trim drops the welcome page's types and every pipeline: both must come back when
        // needed, and the shell must draw as a window that was never trimmed draws it.
        setAuthPageBackend(test::welcomeBackend(QStringLiteral("1.0.0")));
        const auto restore = qScopeGuard([] { setAuthPageBackend({}); });
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        auto *trim = new ShellArrivalTrim(&w.router(), w.window(), &w.engine());
        QTRY_VERIFY(w.find("createAccount"));
        QCOMPARE(trim->trims(), 0);

        session.state = {S::Authenticated, true, false};
        w.router().refresh();
        QTRY_COMPARE(trim->trims(), 1);
        QVERIFY(w.find("appShell"));
        QVERIFY(!w.find("page_AuthGatePage", false));

        // The rail does not depend on the page's data: compare it with an untrimmed window's.
        Session other;
        test::AppWindow untrimmed(other.services(), 800);
        QVERIFY(untrimmed.isReady());
        QTRY_VERIFY(untrimmed.find("appShell"));
        const QRect rail(0, 0, 57, 700);
        QTRY_COMPARE(w.window()->grabWindow().copy(rail),
                     untrimmed.window()->grabWindow().copy(rail));

        // Moving inside the shell is no arrival, nor is coming back from a page outside it.
        // The shell stays, hidden, under a page outside it, and is not made again.
        w.router().go("/alerts");
        QTRY_VERIFY(w.find("page_AlertsPage"));
        const QPointer<QQuickItem> shell = w.find("appShell");
        QVERIFY(shell);
        w.router().go("/no/such/page");
        QTRY_VERIFY(w.find("notFound"));
        QVERIFY(!w.find("appShell"));
        QCOMPARE(w.find("appShell", false), shell.data());
        w.router().go("/alerts");
        QTRY_VERIFY(w.find("page_AlertsPage"));
        QCOMPARE(w.find("appShell"), shell.data());
        // A trim would follow the next frame shown.
        QVERIFY(test::look::waitUntilStill(w.window()));
        QCOMPARE(trim->trims(), 1);

        // Signed out, the welcome page is made again from its trimmed type; back in, trimmed again.
        session.state = {S::Unauthenticated, false, false};
        w.router().refresh();
        QTRY_VERIFY(w.find("createAccount"));
        QVERIFY(!w.find("appShell", false));
        session.state = {S::Authenticated, true, false};
        w.router().refresh();
        QTRY_COMPARE(trim->trims(), 2);
        QVERIFY(w.find("page_DashboardPage"));
    }

    void welcomeButtonsStayPutWhenTheVersionArrives_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1280x800") << 1280 << 800;
        QTest::newRow("800x480") << 800 << 480;
        QTest::newRow("360x640") << 360 << 640;
    }
    void welcomeButtonsStayPutWhenTheVersionArrives()
    {
        // The daemon's version comes after the first frame: the buttons under a pointer must not
        // move when it does, and the footer never lies over them.
        QFETCH(int, width);
        QFETCH(int, height);
        setAuthPageBackend(test::welcomeBackend(QStringLiteral("12.4.0-rc.1+build.20261216")));
        FirstFrameGate::instance().arm();
        // A failed check must not leave the gate shut or the backend in place for later tests.
        const auto restore = qScopeGuard([] {
            FirstFrameGate::instance().open();
            setAuthPageBackend({});
        });
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), width, height);
        QVERIFY(w.isReady());
        QTRY_VERIFY(w.find("createAccount"));
        QQuickItem *runtime = w.find("runtimeVersion");
        QVERIFY(runtime);
        QCOMPARE(runtime->property("text").toString(), QStringLiteral("Runtime version —"));
        const QStringList names{"createAccount", "useKioskMode", "versionFooter"};
        QList<QRectF> before;
        for (const QString &name : names)
            before << sceneRect(w.find(name));

        FirstFrameGate::instance().open();
        QTRY_VERIFY(runtime->property("text").toString().endsWith(QStringLiteral("20261216")));
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(sceneRect(w.find(names[i])), before[i]);
        const QRectF footer = before.last();
        QVERIFY(!footer.intersects(before[0]));
        QVERIFY(!footer.intersects(before[1]));
    }

    void welcomePageMakesOnlyWhatItShows()
    {
        // The first screen is built before the first frame: nothing the welcome page does not
        // show may be made with it (each is made when first shown, as other tests show).
        setAuthPageBackend(test::welcomeBackend(QStringLiteral("12.4.0")));
        const auto restore = qScopeGuard([] { setAuthPageBackend({}); });
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), 1280, 800);
        QVERIFY(w.isReady());
        QTRY_VERIFY(w.find("createAccount"));
        // Items, and the objects (dialogs) that loaders and items hold.
        const std::function<bool(QQuickItem *, const QString &)> madeIn =
            [&madeIn](QQuickItem *item, const QString &name) {
                if (item->objectName() == name)
                    return true;
                for (QObject *child : item->children()) {
                    if (child->objectName() == name)
                        return true;
                }
                for (QQuickItem *child : item->childItems()) {
                    if (madeIn(child, name))
                        return true;
                }
                return false;
            };
        const auto made = [&](const QString &name) {
            return madeIn(w.window()->contentItem(), name);
        };
        QVERIFY(made(QStringLiteral("versionFooter")));
        const QStringList unseen{"appShell",        "searchOverlay", "authenticatorPromptDialog",
                                 "cameraVideoClip", "kioskDialog",   "passwordField",
                                 "pinField",        "submit",        "createNewUser",
                                 "loginError",      "gateError",     "busyRing",
                                 "iconBusyRing"};
        for (const QString &name : unseen)
            QVERIFY2(!made(name),
                     qPrintable(name + QStringLiteral(" was made with the welcome page")));
        // Nor a layout or a shape: their modules would be loaded before the first frame.
        const std::function<bool(QQuickItem *)> lateModule = [&lateModule](QQuickItem *item) {
            if (item->inherits("QQuickLayout") || item->inherits("QQuickShape"))
                return true;
            const QList<QQuickItem *> children = item->childItems();
            return std::any_of(children.cbegin(), children.cend(), lateModule);
        };
        QVERIFY(!lateModule(w.window()->contentItem()));
        // The gate's ring was hidden in the turn that made it: its arc was never asked for,
        // or the loader thread would load the shapes module beside the first screen.
        QQuickItem *arc = w.find(QStringLiteral("progressArc"), false);
        QVERIFY(arc);
        QVERIFY(arc->property("source").toUrl().isEmpty());
        w.click(w.find("useKioskMode"));
        QTRY_VERIFY(made(QStringLiteral("kioskDialog")));
    }

    void gateFailureShowsItsErrorThenRetries()
    {
        // The error box is loaded on the first failure: it must still show the failure's text,
        // and Retry must lead to the welcome page.
        auto failures = std::make_shared<int>(1);
        AuthPageBackend backend = test::welcomeBackend(QStringLiteral("12.4.0"));
        backend.listUsers = [failures]() -> QCoro::Task<QList<LocalUserAccount>> {
            if ((*failures)-- > 0)
                throw StateError(QStringLiteral("the user list is unreadable"));
            co_return QList<LocalUserAccount>{};
        };
        setAuthPageBackend(backend);
        const auto restore = qScopeGuard([] { setAuthPageBackend({}); });
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), 1280, 800);
        QVERIFY(w.isReady());
        QTRY_VERIFY(w.find("gateError"));
        QVERIFY(!w.find("createAccount"));
        QVERIFY(shownMessage(w.find("gateError"))
                    .contains(QStringLiteral("the user list is unreadable")));

        w.click(w.find("gateRetry"));
        QTRY_VERIFY(w.find("createAccount"));
        QVERIFY(!w.find("gateError", false));
    }

    void kioskFailureShowsItsErrorOnTheWelcomePage()
    {
        AuthPageBackend backend = test::welcomeBackend(QStringLiteral("12.4.0"));
        backend.enableKioskMode = []() -> QCoro::Task<> {
            throw StateError(QStringLiteral("kiosk mode is locked by policy"));
            co_return;
        };
        setAuthPageBackend(backend);
        const auto restore = qScopeGuard([] { setAuthPageBackend({}); });
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), 1280, 800);
        QVERIFY(w.isReady());
        QTRY_VERIFY(w.find("useKioskMode"));
        QVERIFY(!w.find("loginError", false));
        w.click(w.find("useKioskMode"));
        QTRY_VERIFY(w.find("kioskContinue"));
        w.click(w.find("kioskContinue"));
        QTRY_VERIFY(w.find("loginError"));
        QVERIFY(shownMessage(w.find("loginError")).contains(QStringLiteral("locked by policy")));
        // The page stays as it was, ready for another try.
        QVERIFY(w.find("createAccount"));
        QVERIFY(w.find("useKioskMode")->isEnabled());
    }

    void railOrBottomBarByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("599") << 599 << false;
        QTest::newRow("600") << 600 << true;
    }
    void railOrBottomBarByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        Session session;
        test::AppWindow w(session.services(), width);
        QVERIFY(w.isReady());
        QCOMPARE(bool(w.find("navRail")), wide);
        QCOMPARE(bool(w.find("railDivider")), wide);
        QCOMPARE(bool(w.find("productMark")), wide);
        QCOMPARE(bool(w.find("bottomBar")), !wide);
        QQuickItem *topBar = w.find("topBar");
        QCOMPARE(topBar->x(), wide ? 57.0 : 0.0);
        QCOMPARE(w.find("pageArea")->y(), 56.0);
        if (wide) {
            w.click(w.find("railToggle"));
            QCOMPARE(topBar->x(), 257.0);
            w.click(w.find("railToggle"));
            QCOMPARE(topBar->x(), 57.0);
            w.click(w.find("railDestination_/resources"));
        } else {
            w.click(w.find("compactDestination_1"));
        }
        QCOMPARE(w.router().location(), QStringLiteral("/resources"));
        QVERIFY(w.find("page_ResourcesPage"));
        QCOMPARE(w.find("shellTitle")->property("text").toString(), QStringLiteral("Resources"));
    }

    // Keys alone: Tab reads the rail, then the top bar, then the page (narrow: the top bar,
    // the page, then the bottom bar); Shift+Tab reads it backwards; Enter on a destination
    // goes there, and the destination keeps the focus with its ring.
    void railTopBarAndPageInTabOrder_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("destination");
        QTest::newRow("rail") << 800
                              << QStringList{"railDestination_/",
                                             "railDestination_/resources",
                                             "railDestination_/workflows",
                                             "railToggle",
                                             "searchButton",
                                             "assistantButton",
                                             "profileButton"}
                              << QStringLiteral("railDestination_/resources");
        QTest::newRow("bottom bar")
            << 599
            << QStringList{"searchButton", "assistantButton", "profileButton",
                           "compactDestination_0", "compactDestination_1"}
            << QStringLiteral("compactDestination_1");
    }
    void railTopBarAndPageInTabOrder()
    {
        QFETCH(int, width);
        QFETCH(QStringList, order);
        QFETCH(QString, destination);
        Session session;
        test::AppWindow w(session.services(), width);
        QVERIFY(w.isReady());
        QQuickWindow *window = w.window();
        const auto focusedName = [&] {
            QQuickItem *item = window->activeFocusItem();
            return item ? item->objectName() : QString();
        };
        // One whole round of the tab chain, forwards and backwards.
        const auto round = [&](Qt::KeyboardModifiers mods) {
            QList<QQuickItem *> items;
            QStringList names;
            for (int i = 0; i < 300; ++i) {
                QTest::keyClick(window, Qt::Key_Tab, mods);
                if (!items.isEmpty() && window->activeFocusItem() == items.first())
                    break;
                items << window->activeFocusItem();
                names << focusedName();
            }
            return names;
        };
        const QStringList forwards = round(Qt::NoModifier);
        const QString shown = forwards.join(QLatin1Char(' '));
        // Read from the first stop of `order`: the round may start anywhere in it.
        const qsizetype start = forwards.indexOf(order.first());
        QVERIFY2(start >= 0, qPrintable(shown));
        const QStringList fromStart = forwards.mid(start) + forwards.mid(0, start);
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QVERIFY2(fromStart.indexOf(order[i]) >= 0 &&
                         fromStart.indexOf(order[i]) < fromStart.indexOf(order[i + 1]),
                     qPrintable(order[i] + QStringLiteral(" before ") + order[i + 1] +
                                QStringLiteral(": ") + shown));
        QStringList backwards = round(Qt::ShiftModifier);
        std::reverse(backwards.begin(), backwards.end());
        // Backwards is the same round reversed, wherever it starts.
        const qsizetype back = backwards.indexOf(order.first());
        QVERIFY2(back >= 0, qPrintable(backwards.join(QLatin1Char(' '))));
        QCOMPARE(backwards.mid(back) + backwards.mid(0, back), fromStart);

        for (int i = 0; i < 300 && focusedName() != destination; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(), destination);
        QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(w.router().location(), QStringLiteral("/resources"));
        QTRY_VERIFY(w.find("page_ResourcesPage"));
        QCOMPARE(focusedName(), destination);
    }

    // The search overlay from the keyboard: Down moves from the field into the hits, Up and
    // Down move over them (Up from the first is the field again), a typed key goes on in the
    // field, Enter opens the hit moved to, and the search button has the focus again.
    void searchOverlayHitsWithTheArrows()
    {
        Session session;
        auto services = session.services();
        services.search = [](QString query,
                             std::shared_ptr<SearchTicket>) -> QCoro::Task<QList<SearchHit>> {
            QList<SearchHit> hits;
            for (int i = 0; i < 5; ++i)
                hits.append({"resource", query + QString::number(i),
                             "/resources/" + query + QString::number(i)});
            co_return hits;
        };
        test::AppWindow w(services, 800);
        QVERIFY(w.isReady());
        QQuickWindow *window = w.window();
        w.find("searchButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(w.find("searchOverlayField") && w.find("searchOverlayField")->hasActiveFocus());
        w.type("la");
        QTRY_VERIFY(w.find("searchResult_4"));
        QQuickItem *list = w.find("searchResults");
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QVERIFY(w.find("searchResult_0")->property("keyboardCurrent").toBool());
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(w.find("searchOverlayField")->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        QVERIFY(!w.find("searchResult_0")->property("keyboardCurrent").toBool());
        QVERIFY(w.find("searchResult_2")->property("keyboardCurrent").toBool());
        // Typing from the hits goes on in the field, and a new query's hits come.
        w.type("m");
        QVERIFY(w.find("searchOverlayField")->hasActiveFocus());
        QCOMPARE(w.find("searchOverlayField")->property("text").toString(), QStringLiteral("lam"));
        QTRY_COMPARE(w.find("searchResult_0")
                         ? w.find("searchResult_0")->property("text").toString()
                         : QString(),
                     QStringLiteral("lam0"));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!w.find("searchOverlayField"));
        QCOMPARE(w.router().location(), QStringLiteral("/resources/lam1"));
        QTRY_COMPARE(window->activeFocusItem(), w.find("searchButton"));
    }

    void notFoundAndRouterErrorPagesLeadHome()
    {
        Session session;
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        w.router().go("/no/such/place");
        QVERIFY(w.find("notFound"));
        QVERIFY(!w.find("appShell"));
        QVERIFY(w.find("messageText")->property("text").toString().contains("/no/such/place"));
        w.click(w.find("goHome"));
        QTRY_COMPARE(w.router().location(), QStringLiteral("/"));
        QTRY_VERIFY(w.find("appShell"));

        w.router().pushNamed("no-such-route", {});
        QVERIFY(w.find("routerError"));
        QVERIFY(!w.find("errorBox")->property("message").toString().isEmpty());
        w.click(w.find("goHome"));
        QTRY_VERIFY(w.find("page_DashboardPage"));
        QVERIFY(!w.find("routerError"));
    }

    void coveredPagesKeepTheirState()
    {
        Session session;
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        w.router().go("/scenes");
        QQuickItem *scenes = w.find("page_ScenesPage");
        QVERIFY(scenes);
        w.router().pushNamed("resource-scan", {}, {{"resourceId", "lamp 1"}});
        QVERIFY(!w.find("page_ScenesPage"));
        QQuickItem *covering = w.find("page_ScanResourcePage");
        QVERIFY(covering);
        // The covering page receives its arguments.
        QVERIFY(w.find("scanResourcePage"));
        auto *coveringPage = covering->property("item").value<QObject *>();
        QVERIFY(coveringPage);
        QCOMPARE(coveringPage->property("arguments").toMap().value("resourceId").toString(),
                 QStringLiteral("lamp 1"));
        w.router().pop();
        QCOMPARE(w.find("page_ScenesPage"), scenes);
    }

    void kioskVariants()
    {
        Session session;
        session.state = {S::Kiosk, false, false};
        test::AppWindow w(session.services(), 599);
        QVERIFY(w.isReady());
        w.shell().setKioskSession(true);
        w.shell().setConfigurationHidden(true);
        QVERIFY(!w.find("profileMenu"));
        QCOMPARE(w.find("compactDestination_4")->property("label").toString(), "Topology");
        w.window()->setWidth(600);
        QTRY_VERIFY(w.find("navRail"));
        QVERIFY(!w.find("settingsAction"));

        w.shell().setConfigurationHidden(false);
        w.shell().setConfigurationReadOnly(true);
        QVERIFY(w.find("profileMenu"));
        QCOMPARE(w.find("settingsButton")->property("tooltip").toString(),
                 QStringLiteral("Settings (read-only preview)"));
        QCOMPARE(w.find("settingsIndicator")->opacity(), 0.72);
    }

    void bellFollowsTheCount()
    {
        Session session;
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        QVERIFY(!w.find("alertsButton"));
        w.shell().setOpenAlertCount(0);
        QVERIFY(!w.find("alertsButton"));
        w.shell().setOpenAlertCount(1);
        QVERIFY(w.find("alertsButton"));
        QCOMPARE(w.find("bellBadge")->childItems().first()->property("text").toString(),
                 QStringLiteral("1"));
        w.shell().setOpenAlertCount(250);
        QCOMPARE(w.find("bellBadge")->childItems().first()->property("text").toString(),
                 QStringLiteral("99+"));
        w.click(w.find("alertsButton"));
        QCOMPARE(w.router().location(), QStringLiteral("/alerts"));
    }

    void tooltipsLeaveTheNeighboursFree()
    {
        Session session;
        test::AppWindow w(session.services(), 1280, 800);
        QVERIFY(w.isReady());
        w.shell().setOpenAlertCount(6);
        QQuickWindow *window = w.window();
        const auto rectOf = [](QQuickItem *item) {
            return item->mapRectToScene(item->boundingRect());
        };
        // Hovers the control and answers where its tooltip was drawn.
        const auto tipOf = [&](QQuickItem *anchor) {
            QTest::mouseMove(
                window,
                anchor->mapToScene(QPointF(anchor->width() / 2, anchor->height() / 2)).toPoint());
            QQuickItem *text = nullptr;
            if (!QTest::qWaitFor([&] {
                    text = test::AppWindow::findIn(window->contentItem(), "toolTipText", true);
                    return text && text->parentItem()->opacity() == 1.0;
                }))
                return QRectF();
            return rectOf(text->parentItem());
        };
        const auto leave = [&] {
            QTest::mouseMove(window, QPoint(640, 500));
            QTRY_VERIFY(!test::AppWindow::findIn(window->contentItem(), "toolTipText", true));
        };
        const QRectF inside(0, 0, window->width(), window->height());
        const QRectF page = rectOf(w.find("pageArea"));
        const qreal gutter = 24;

        // The bell's tooltip lies in the band between the top bar's buttons and the page's
        // content: not over the search or assistant button, not over the page's header.
        const QRectF bell = tipOf(w.find("alertsButton"));
        QVERIFY(!bell.isEmpty());
        QVERIFY(inside.contains(bell));
        QVERIFY(!bell.intersects(rectOf(w.find("searchButton"))));
        QVERIFY(!bell.intersects(rectOf(w.find("assistantButton"))));
        QVERIFY(!bell.intersects(rectOf(w.find("alertsButton"))));
        QVERIFY2(bell.bottom() <= page.top() + gutter, qPrintable(QString::number(bell.bottom())));
        leave();

        // The collapsed rail's tooltips lie on their own control, left of the page's content
        // and within the control's own slot, so off the neighbouring destinations; the long
        // read-only settings text wraps.
        w.shell().setConfigurationReadOnly(true);
        const qreal contentLeft = page.left() + gutter;
        const QList<std::pair<const char *, const char *>> railControls = {
            {"railDestination_/resources", "railDestination_/resources"},
            {"railDestination_/workflows", "railDestination_/workflows"},
            {"settingsButton", "settingsIndicator"},
            {"railToggle", "railToggle"},
        };
        for (const auto &[anchorName, slotName] : railControls) {
            const QRectF tip = tipOf(w.find(anchorName));
            const QRectF slot = rectOf(w.find(slotName));
            QVERIFY2(!tip.isEmpty(), anchorName);
            QVERIFY(inside.contains(tip));
            QVERIFY2(tip.right() <= contentLeft,
                     qPrintable(QStringLiteral("%1 reaches %2").arg(anchorName).arg(tip.right())));
            QVERIFY2(tip.top() >= slot.top() && tip.bottom() <= slot.bottom(), anchorName);
            leave();
        }
        w.shell().setConfigurationReadOnly(false);
        w.click(w.find("railDestination_/resources"));

        // The Resources tab's filter button, right under the Areas segment, keeps its tooltip
        // off the segment and inside the page.
        w.click(w.find("segment1"));
        QTRY_VERIFY(w.find("resourcesFilters"));
        QQuickItem *filters =
            test::AppWindow::findIn(w.find("resourcesFilters"), "filterToggle", true);
        QVERIFY(filters);
        // The click left the pointer on the rail: its tooltip goes before the next is read.
        leave();
        const QRectF filterTip = tipOf(filters);
        QVERIFY(!filterTip.isEmpty());
        QVERIFY(page.contains(filterTip));
        QVERIFY(!filterTip.intersects(rectOf(w.find("resourcesTabs"))));
        QVERIFY(!filterTip.intersects(rectOf(filters)));
    }

    void kioskCommandLineTypedWithKeys()
    {
        Session session;
        session.state = {S::Kiosk, false, false};
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        // Outside a kiosk session ":" does nothing.
        QTest::keyClick(w.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QVERIFY(!w.find("kioskCommandBar"));

        w.shell().setKioskSession(true);
        w.shell().setConfigurationHidden(true);
        kestruneScaffoldMessengerKey().clearHistory();
        // A colon without Shift is not the command key.
        QTest::keyClick(w.window(), Qt::Key_Colon);
        QVERIFY(!w.find("kioskCommandBar"));
        QTest::keyClick(w.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QVERIFY(w.find("kioskCommandBar"));
        QQuickItem *field = w.find("kioskCommandField");
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral(":"));
        w.type("show disabled");
        QTest::keyClick(w.window(), Qt::Key_Return);
        QCOMPARE(session.previews, QList<bool>{true});
        QVERIFY(!w.find("kioskCommandBar"));
        QCOMPARE(kestruneScaffoldMessengerKey().shown(),
                 QStringList{"Configuration preview enabled (read-only)."});
        QTRY_COMPARE(w.find("snackBar", false)->childItems().first()->property("text").toString(),
                     QStringLiteral("Configuration preview enabled (read-only)."));

        // Escape closes without running anything.
        QTest::keyClick(w.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QTRY_VERIFY(w.find("kioskCommandField") && w.find("kioskCommandField")->hasActiveFocus());
        w.type("hide disabled");
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QVERIFY(!w.find("kioskCommandBar"));
        QCOMPARE(session.previews, QList<bool>{true});

        // Reopening resets the text; a lone colon runs nothing and says nothing.
        QTest::keyClick(w.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QTRY_COMPARE(w.find("kioskCommandField")->property("text").toString(), ":");
        QTest::keyClick(w.window(), Qt::Key_Return);
        QCOMPARE(kestruneScaffoldMessengerKey().shown().size(), 1);
    }

    void kioskCommandLineLiesOverTheShell()
    {
        Session session;
        session.state = {S::Kiosk, false, false};
        test::AppWindow w(session.services(), 800, 600);
        QVERIFY(w.isReady());
        w.shell().setKioskSession(true);
        QQuickItem *page = w.find("pageArea");
        QCOMPARE(page->mapRectToScene(page->boundingRect()).bottom(), 600.0);
        QTest::keyClick(w.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QQuickItem *bar = w.find("kioskCommandBar");
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        const QRectF barRect = bar->mapRectToScene(bar->boundingRect());
        QVERIFY(barRect.top() < 600);
        QCOMPARE(barRect.bottom(), 600.0);
        QCOMPARE(barRect.width(), 800.0);
        // The field 16 in from the sides, 8 below the bar's top and 12 above its bottom.
        QQuickItem *field = w.find("kioskCommandField");
        QTRY_COMPARE(field->width(), 800.0 - 32);
        QTRY_COMPARE(field->height(), 48.0);
        // A text input's bounding box is its text's; the field's box is its size.
        const QRectF fieldRect = field->mapRectToScene(QRectF(QPointF(), field->size()));
        QCOMPARE(fieldRect.left() - barRect.left(), 16.0);
        QCOMPARE(barRect.right() - fieldRect.right(), 16.0);
        QCOMPARE(fieldRect.top() - barRect.top(), 8.0);
        QCOMPARE(barRect.bottom() - fieldRect.bottom(), 12.0);
        // The shell keeps its full height under the bar (layouts are polished before a frame
        // is drawn); a snack bar still rises above it.
        QSignalSpy frames(w.window(), &QQuickWindow::frameSwapped);
        w.window()->update();
        QVERIFY(frames.wait());
        QCOMPARE(page->mapRectToScene(page->boundingRect()).bottom(), 600.0);
        QVERIFY(KestruneMessenger::instance()->showSnackBar(QStringLiteral("Saved")));
        QQuickItem *snack = w.find("snackBar", false);
        QTRY_COMPARE(snack->opacity(), 1.0);
        QVERIFY(snack->mapRectToScene(snack->boundingRect()).bottom() <= barRect.top());

        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(page->mapRectToScene(page->boundingRect()).bottom(), 600.0);
        QTRY_COMPARE(snack->mapRectToScene(snack->boundingRect()).bottom(), 600.0 - 16);
    }

    void kioskCommandLineHearsItsKeyAfterTheWelcomePage()
    {
        Session session;
        session.state = {S::Unauthenticated, false, false};
        test::AppWindow w(session.services(), 800);
        QVERIFY(w.isReady());
        // The welcome page holds the focus when kiosk mode is chosen there.
        QQuickItem *gate = w.find("page_AuthGatePage");
        QVERIFY(gate);
        gate->forceActiveFocus();
        QVERIFY(gate->hasActiveFocus());

        session.state = {S::Kiosk, false, false};
        w.shell().setKioskSession(true);
        w.router().refresh();
        QTRY_VERIFY(w.find("appShell"));
        QTest::keyClick(w.window(), Qt::Key_Semicolon, Qt::ShiftModifier);
        QVERIFY(w.find("kioskCommandBar"));
        QTRY_VERIFY(w.find("kioskCommandField")->hasActiveFocus());
    }

    void searchOverlayShowsTheNewestAnswerAndNavigates()
    {
        Session session;
        // Answers in reverse order of the queries: the shorter the query, the later.
        auto services = session.services();
        auto answered = std::make_shared<int>(0);
        // The count goes into the coroutine as an argument: an answer still on its way when
        // the test ends outlives the lambda and its captures.
        services.search = [answered](QString query, std::shared_ptr<SearchTicket>) {
            return
                [](std::shared_ptr<int> answered, QString query) -> QCoro::Task<QList<SearchHit>> {
                    co_await delay(std::chrono::milliseconds(200 - 40 * query.size()));
                    ++*answered;
                    co_return QList<SearchHit>{{query.size() < 3 ? "event" : "resource",
                                                "Hit for " + query, "/resources/" + query}};
                }(answered, std::move(query));
        };
        test::AppWindow w(services, 800);
        QVERIFY(w.isReady());
        w.click(w.find("searchButton"));
        QTRY_VERIFY(w.find("searchOverlayField"));
        QVERIFY(w.find("searchHint"));
        QVERIFY(!w.find("searchClear"));
        QTRY_VERIFY(w.find("searchOverlayField")->hasActiveFocus());
        w.type("lam");
        QVERIFY(w.find("searchClear"));
        QTRY_VERIFY(w.find("searchResult_0"));
        // The older, slower answers arrive too.
        QTRY_COMPARE(*answered, 3);
        QCoreApplication::processEvents();
        const QPointer<QQuickItem> row = w.find("searchResult_0");
        QVERIFY(!w.find("searchResult_1"));
        QCOMPARE(w.find("resultIcon")->property("name").toString(), QStringLiteral("devices"));
        // The next query's row takes over the delegate on screen instead of a new one.
        w.type("p");
        QTRY_COMPARE(row ? row->property("text").toString() : QString(),
                     QStringLiteral("Hit for lamp"));
        QCOMPARE(w.find("searchResult_0"), row.data());

        w.click(row);
        QTRY_VERIFY(!w.find("searchOverlayField"));
        QCOMPARE(w.router().location(), QStringLiteral("/resources/lamp"));

        // Opening again starts empty; the cross clears back to the hint.
        w.click(w.find("searchButton"));
        QTRY_VERIFY(w.find("searchHint"));
        QTRY_VERIFY(w.find("searchOverlayField")->hasActiveFocus());
        w.type("x");
        w.click(w.find("searchClear"));
        QVERIFY(w.find("searchHint"));
        QVERIFY(!w.find("searchClear"));
    }

    // Rows change in place: a new query's results still show from the first, wherever the
    // list was scrolled.
    void searchOverlayShowsANewQueryFromTheTop()
    {
        Session session;
        auto services = session.services();
        services.search = fortyHits;
        test::AppWindow w(services, 800);
        QVERIFY(w.isReady());
        w.click(w.find("searchButton"));
        QTRY_VERIFY(w.find("searchOverlayField") && w.find("searchOverlayField")->hasActiveFocus());
        w.type("a");
        QTRY_VERIFY(w.find("searchResults"));
        QQuickItem *list = w.find("searchResults");
        QTRY_COMPARE(list->property("count").toInt(), 40);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(!list->property("atYBeginning").toBool());
        w.type("b");
        QTRY_COMPARE(w.find("searchResult_0")
                         ? w.find("searchResult_0")->property("text").toString()
                         : QString(),
                     QStringLiteral("ab0"));
        QVERIFY(list->property("atYBeginning").toBool());
    }

    // While the hint shows, the list makes a screen of delegates for blank rows and pools
    // them: the first query's rows on screen are those delegates, not ones made in its frame.
    // The hint stays meanwhile, and a second opening takes the pooled ones back.
    void searchOverlayFirstRowsReuseDelegatesMadeWhileOpening()
    {
        Session session;
        auto services = session.services();
        services.search = fortyHits;
        test::AppWindow w(services, 800);
        QVERIFY(w.isReady());
        QAbstractItemModel *rows = w.app().search()->resultModel();
        const auto open = [&] {
            w.click(w.find("searchButton"));
            QTRY_VERIFY(w.find("searchOverlayField") &&
                        w.find("searchOverlayField")->hasActiveFocus());
        };
        const auto delegates = [&] {
            const auto *list = w.find("searchResults", false);
            QSet<QQuickItem *> out;
            for (QQuickItem *item :
                 list->property("contentItem").value<QQuickItem *>()->childItems())
                out.insert(item);
            return out;
        };
        QSignalSpy madeRows(rows, &QAbstractItemModel::rowsInserted);
        open();
        QTRY_VERIFY(madeRows.size() > 0);
        QTRY_COMPARE(rows->rowCount(), 0);
        QVERIFY(w.find("searchHint"));
        QVERIFY(!w.find("searchResults"));
        // Pooled, they are hidden: no lookup or screen reader finds a blank row.
        QVERIFY(!w.find("resultIcon"));
        const QSet<QQuickItem *> made = delegates();
        // A 72 px row's delegate for every row the list shows.
        const qreal height = w.find("searchResults", false)->height();
        QVERIFY2(made.size() >= int(std::ceil(height / 72)),
                 qPrintable(QString::number(made.size())));

        w.type("a");
        QTRY_COMPARE(rows->rowCount(), 40);
        QTRY_VERIFY(w.find("searchResult_0"));
        int shown = 0;
        for (; QQuickItem *row = w.find(QStringLiteral("searchResult_%1").arg(shown)); ++shown)
            QVERIFY2(made.contains(row), qPrintable(QString::number(shown)));
        QVERIFY(shown >= int(std::ceil(height / 72)));
        QCOMPARE(w.find("searchResult_0")->property("text").toString(), QStringLiteral("a0"));

        // Closed and opened again: the blank rows come and go without a new delegate.
        const QSet<QQuickItem *> afterQuery = delegates();
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!w.find("searchOverlayField"));
        madeRows.clear();
        open();
        QTRY_VERIFY(madeRows.size() > 0);
        QTRY_COMPARE(rows->rowCount(), 0);
        const QSet<QQuickItem *> reopened = delegates();
        QVERIFY2((reopened - afterQuery).isEmpty() && reopened.size() >= made.size(),
                 qPrintable(QStringLiteral("%1 made, %2 after the query, %3 reopened, %4 new")
                                .arg(made.size())
                                .arg(afterQuery.size())
                                .arg(reopened.size())
                                .arg((reopened - afterQuery).size())));
    }

    void readOnlyScopeSwallowsInputWithoutRestylingOrTrappingKeys()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
Window {
    width: 400; height: 300; visible: true
    property int clicks: 0
    property int colons: 0
    property alias readOnly: scope.readOnly
    Item {
        anchors.fill: parent
        Keys.onPressed: (event) => { if (event.key === Qt.Key_Colon) colons++ }
        Button { objectName: "before"; y: 250; text: "Before" }
        KioskReadOnlyScope {
            id: scope
            objectName: "scope"
            width: parent.width; height: 200
            banner: "Kiosk mode"
            Button { objectName: "button"; text: "Save"; focus: true; onClicked: clicks++ }
        }
        Button { objectName: "after"; x: 200; y: 250; text: "After" }
    }
})",
                          QUrl(QStringLiteral("qrc:/test/Scope.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *button = test::AppWindow::findIn(window->contentItem(), "button", true);
        const auto clickButton = [&] {
            kestrune::test::look::waitForLayout(window);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              button->mapToScene(QPointF(10, 10)).toPoint());
        };
        QVERIFY(!test::AppWindow::findIn(window->contentItem(), "readOnlyBanner", true));
        clickButton();
        QCOMPARE(root->property("clicks").toInt(), 1);

        root->setProperty("readOnly", true);
        QVERIFY(test::AppWindow::findIn(window->contentItem(), "readOnlyBanner", true));
        QCOMPARE(test::AppWindow::findIn(window->contentItem(), "readOnlyContent", true)->opacity(),
                 0.82);
        QVERIFY(button->isEnabled());
        QVERIFY(!button->hasActiveFocus());
        clickButton();
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(root->property("clicks").toInt(), 1);

        // The keys pass over the content both ways and are not kept: the command key of the
        // shell above still hears them.
        const auto named = [&](const char *name) {
            return test::AppWindow::findIn(window->contentItem(), name, true);
        };
        named("before")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), named("after"));
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window->activeFocusItem(), named("before"));
        button->forceActiveFocus();
        QVERIFY(!button->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Colon, Qt::ShiftModifier);
        QCOMPARE(root->property("colons").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), named("after"));
    }
};

KESTRUNE_TEST(TestShellUi)
#include "tst_shell_ui.moc"
