/*
 * Drives the settings page in a real window with clicks, keys and wheel notches, and checks what
 * exists, shows, has the focus or is enabled. init() gives each run a new harness and installs its
 * backends. A test that needs other answers replaces functions on m_h->backend, installs it again
 * and then loads a window from the QML text of pageWindow(). Answers that must change or wait
 * during a test go through shared pointers or a CallGate held by the replaced functions. cleanup()
 * empties the installed backends before it drops the harness.
 */
#include "../../shared/widgets/qml_fixture.h"

#include "modules/events/events_panel_backend.h"
#include "modules/providers/providers_backend.h"
#include "modules/settings/settings_backend.h"

#include "core/services/kestrune_lan_discovery.h"

#include "call_gate.h"
#include "fake_http_server.h"
#include "settings_harness.h"
#include "test_main.h"

#include <QPointer>
#include <QQmlProperty>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// QML for a window with the settings page opened on the given tab and a snack bar host over it.
// The name is pasted in unescaped, so it must be a plain word without quotes or backslashes.
QByteArray pageWindow(const QByteArray &tab)
{
    // The first raw string ends with the opening quote of the tab name and the second begins with
    // the closing one: "audit" gives arguments: ({tab: "audit"}). The round brackets make QML read
    // the braces as an object, not as a block of statements.
    return R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Settings
ApplicationWindow {
    width: 1000; height: 800
    SettingsPage { objectName: "page"; anchors.fill: parent; arguments: ({tab: ")" +
           tab + R"("}) }
    KestruneSnackBarHost { objectName: "snacks"; anchors.fill: parent }
}
)";
}

// The object a tab's loader holds. Null means that the tab is not built: either there is no loader
// of that name or it has no item at the moment. The tests use this to tell a tab that was unloaded
// from one that is merely hidden.
QObject *tabItem(QmlWindow &w, const QString &tab)
{
    QQuickItem *loader = w.find(QStringLiteral("tabView_") + tab);
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

} // namespace

/// The settings page as a user sees it: one tab at a time, hosted panels, the kiosk preview.
class SettingsPageUiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsHarness> m_h;
    // Read through this by the kioskReadOnly function that init() installs, so a test can set it
    // before loading its window without installing the backend again.
    bool m_kiosk = false;

private Q_SLOTS:
    // Runs before every test function and, for a test with data, before every row, so functions
    // replaced in one run do not reach the next.
    void init()
    {
        m_kiosk = false;
        m_h = std::make_unique<SettingsHarness>();
        // Tests compare against these two values: the URL has to appear in its field, while the
        // token must stay out of the pairing dialog and the kiosk preview.
        m_h->configure(u"http://127.0.0.1:9"_qs, u"secret-token"_qs);
        m_h->backend.kioskReadOnly = [this] { return m_kiosk; };
        // Given in seconds while the field shows minutes: 600 / 60 is the "10" that
        // onlyTheShownTabExists expects.
        m_h->backend.getMetricsConfig = [](RuntimeConfig) -> QCoro::Task<MetricsConfig> {
            co_return MetricsConfig{600};
        };
        // A fixed answer keeps the local subnet's subtitle independent of the network of the
        // machine the test runs on.
        m_h->backend.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
            co_return u"10.0.0.0/24"_qs;
        };
        setSettingsBackend(m_h->backend);
        // The hosted panels take backends of their own. Building them from the harness's container
        // puts them over the same database and user as the settings.
        setEventsPanelBackend(EventsPanelBackend::fromContainer(m_h->container));
        setProvidersBackend(ProvidersBackend::fromContainer(m_h->container));
    }

    // The installed functions refer to this object and to the harness's container, so they are
    // taken out first and the harness goes last.
    void cleanup()
    {
        setSettingsBackend({});
        setEventsPanelBackend({});
        setProvidersBackend({});
        m_h.reset();
    }

    void onlyTheShownTabExists()
    {
        KESTRUNE_LOAD_WINDOW(w, pageWindow("advanced"));
        QObject *page = w.find(u"page"_qs);
        // Tabs are numbered from 0 in the order of the row. The checks here rely on General being
        // 0, Sharing 1, Plugins 3 and Advanced 7, so a tab added or moved changes these numbers.
        QCOMPARE(page->property("currentTab").toInt(), 7);
        QVERIFY(tabItem(w, u"advanced"_qs));
        QVERIFY(!tabItem(w, u"general"_qs));
        // Polled, because the stored settings and the metrics answer arrive from coroutines after
        // the window has loaded.
        QTRY_COMPARE(w.find(u"metricsMinutesField"_qs)->property("text").toString(), u"10"_qs);
        // The field has room for its whole label.
        QQuickItem *minutes = w.find(u"metricsMinutesField"_qs);
        QCOMPARE(minutes->width(), 320.0);
        // Looked up inside this field, since other fields may have a part called fieldLabel too.
        QVERIFY(!QmlWindow::findItem(minutes, u"fieldLabel"_qs)->property("truncated").toBool());
        QCOMPARE(w.find(u"scopeLocalSubnet"_qs)->property("subtitle").toString(),
                 u"Allow 10.0.0.0/24"_qs);

        // Hosted panels are loaded by their resource URL.
        w.click(w.find(u"settingsTab_Plugins"_qs));
        QCOMPARE(page->property("currentTab").toInt(), 3);
        // Leaving a tab must destroy its content, not just hide it.
        QVERIFY(!tabItem(w, u"advanced"_qs));
        QTRY_VERIFY(w.find(u"pluginsSettingsPanel"_qs));
        QVERIFY(!w.find(u"pendingPanel"_qs));

        w.click(w.find(u"settingsTab_Events"_qs));
        QTRY_VERIFY(w.find(u"eventsSettingsPanel"_qs));
        QVERIFY(!w.find(u"pluginsSettingsPanel"_qs));

        // Audit loads when it is shown.
        w.click(w.find(u"settingsTab_Audit"_qs));
        // The item may not exist on the first tries. The left side of && keeps isVisible() from
        // being called on null while the macro polls.
        QTRY_VERIFY(w.find(u"auditErrorMessage"_qs) &&
                    w.find(u"auditErrorMessage"_qs)->isVisible());

        // Back from a hosted panel to one of the settings' own tabs, with the audit tab unloaded
        // in turn.
        w.click(w.find(u"settingsTab_General"_qs));
        QVERIFY(tabItem(w, u"general"_qs));
        QVERIFY(!tabItem(w, u"audit"_qs));
        QVERIFY(w.find(u"embeddedRuntimeCard"_qs));

        // The arrows move along the tab row, with the focus and its ring; the row's ends stay.
        w.find(u"settingsTab_General"_qs)->forceActiveFocus(Qt::TabFocusReason);
        // General is the first tab: Left has to leave the index at 0 and not wrap round to the
        // last one.
        QTest::keyClick(w.window(), Qt::Key_Left);
        QCOMPARE(page->property("currentTab").toInt(), 0);
        QTest::keyClick(w.window(), Qt::Key_Right);
        QCOMPARE(page->property("currentTab").toInt(), 1);
        QQuickItem *second = w.find(u"settingsTab_Sharing"_qs);
        // Changing the index is not enough. The focus must sit on the new tab, or the next arrow
        // key would go to the old one, and visualFocus must be true for the ring to be drawn. Qt
        // sets that for focus gained by keyboard, hence the Tab reason given above.
        QCOMPARE(w.window()->activeFocusItem(), second);
        QVERIFY(second->property("visualFocus").toBool());
        QTest::keyClick(w.window(), Qt::Key_Left);
        QCOMPARE(page->property("currentTab").toInt(), 0);
        QCOMPARE(w.window()->activeFocusItem(), w.find(u"settingsTab_General"_qs));
    }

    void aSignWhileTheStoredSettingsAreRead()
    {
        // Save and Apply wait for the stored settings: until then the page says it is reading.
        auto gate = std::make_shared<test::CallGate>();
        // Taken before loadConfig is replaced, so that the wrapper calls the stored function and
        // not itself.
        const auto read = m_h->backend.loadConfig;
        m_h->backend.loadConfig = [gate, read] {
            // The arguments live in the coroutine's frame; the lambda's captures would not.
            return
                [](std::shared_ptr<test::CallGate> gate,
                   std::function<QCoro::Task<RuntimeConfig>()> read) -> QCoro::Task<RuntimeConfig> {
                    // Holds the read here until the test calls release(), which makes the loading
                    // state last as long as the checks need instead of depending on timing.
                    co_await gate->wait();
                    co_return co_await read();
                }(gate, read);
        };
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("advanced"));
        QTRY_VERIFY(w.find(u"settingsLoading"_qs) && w.find(u"settingsLoading"_qs)->isVisible());
        // The button is already built while the read is pending, so it has to be disabled and not
        // missing. After the release it must become enabled with no further action.
        QVERIFY(!w.find(u"applyServerMode"_qs)->isEnabled());
        gate->release();
        QTRY_VERIFY(!w.find(u"settingsLoading"_qs)->isVisible());
        QVERIFY(w.find(u"applyServerMode"_qs)->isEnabled());
    }

    void providersTabKeepsThePageGutter()
    {
        // The hosted panel has no gutter of its own: the tab gives it the page's, as the
        // settings' own tabs have, so nothing touches the rail or runs off the right edge.
        KESTRUNE_LOAD_WINDOW(w, pageWindow("providers"));
        QQuickItem *page = w.find(u"page"_qs);
        QQuickItem *panel = nullptr;
        // The assignment inside the macro is repeated on each try and leaves the found panel in
        // the pointer for the lines below.
        QTRY_VERIFY((panel = w.find(u"providersPanel"_qs)));
        const qreal gutter = page->property("gutter").toReal();
        QCOMPARE(gutter, 24.0);
        // The panel's own x and y count from its parent, which is not the page. Mapping the
        // rectangle makes its edges comparable with the page's width and height.
        const QRectF box =
            panel->mapRectToItem(page, QRectF(0, 0, panel->width(), panel->height()));
        // With the page at 1000 by 800 and a gutter of 24, the panel must begin at 24, end at 976
        // and reach down to 776.
        QCOMPARE(box.left(), gutter);
        QCOMPARE(box.right(), page->width() - gutter);
        QCOMPARE(box.bottom(), page->height() - gutter);
    }

    void runtimeStatusLinesFollowEachOther()
    {
        // The status box's lines are drawn one under the other with no hole between them,
        // and the box is as tall as they are.
        m_h->backend.connectionState = [] {
            // Given directly, so the box is filled without a running daemon. Status, message and
            // last sync are all set, which gives the box its full set of lines.
            RuntimeConnectionState state;
            state.status = RuntimeConnectionStatus::connected;
            state.message = u"Synced 12 resources from 3 providers."_qs;
            state.lastSync = DateTime::nowUtc();
            return state;
        };
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("general"));
        QQuickItem *headline = nullptr;
        QTRY_VERIFY((headline = w.find(u"connectionHeadline"_qs)) && headline->isVisible());
        QQuickItem *box = w.find(u"connectionLogBox"_qs);
        QVERIFY(box);
        QQuickItem *column = headline->parentItem();
        // Qt Quick places the children of layouts and positioners in a later polish step; measured
        // earlier, the lines could still have old positions.
        kestrune::test::look::waitForLayout(w.window());
        QList<QQuickItem *> lines;
        // Hidden children keep a y and a height of their own but take no room, so they would show
        // up as false gaps.
        for (QQuickItem *line : column->childItems()) {
            if (line->isVisible())
                lines << line;
        }
        QCOMPARE(lines.size(), 3);
        // Starts at the first line's own top, so that line passes by definition and each later one
        // is held against the end of the line before it. If a line ends at 20, the next must start
        // above 19 and below 21.
        qreal bottom = lines.first()->y();
        for (QQuickItem *line : std::as_const(lines)) {
            QVERIFY2(qAbs(line->y() - bottom) < 1,
                     qPrintable(QStringLiteral("%1 starts at %2, the line above ends at %3")
                                    .arg(line->objectName())
                                    .arg(line->y())
                                    .arg(bottom)));
            QCOMPARE(line->width(), column->width());
            bottom = line->y() + line->height();
        }
        // Allows the lines' height, or 32 when they are lower, plus 24 around them and one pixel
        // for rounding. Lines that end at 60 allow a box of 85; lines that end at 20 allow 57.
        QVERIFY(box->height() <= std::max(bottom, 32.0) + 24 + 1);
    }

    void runtimeCardHugsItsStatus()
    {
        // The runtime card is as tall as its status box and button, whatever the box showed
        // before: an error already there when the tab opens, a long one, a short one, the
        // recovery, and the window going from wide to narrow.
        auto state = std::make_shared<RuntimeConnectionState>();
        // Holds the page's own change callback once listen has been called. The test edits *state
        // and then calls it to play the part of a runtime reporting a change.
        auto poke = std::make_shared<std::function<void()>>();
        m_h->backend.connectionState = [state] { return *state; };
        // Keeps the latest callback. Nothing is registered anywhere, so there is no subscription
        // for a handle to end and an empty one is returned.
        m_h->backend.listen = [poke](std::function<void()> f) -> std::shared_ptr<void> {
            *poke = std::move(f);
            return {};
        };
        const QString notRunning =
            u"Kestrune runtime is not running. Wait a moment and try again."_qs;
        // Set before the window loads: the first case is a card that is built with the error
        // already showing, not one that grows to fit it.
        state->status = RuntimeConnectionStatus::error;
        state->message = notRunning;
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("general"));
        w.window()->resize(800, 600);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = w.find(u"embeddedRuntimeCard"_qs)));
        QQuickItem *sync = w.find(u"syncNow"_qs);
        QQuickItem *error = w.find(u"connectionErrorBox"_qs);
        QQuickItem *log = w.find(u"connectionLogBox"_qs);
        QQuickItem *banner = error->parentItem();
        // Returns an empty string when the card fits and the measurements when it does not.
        // QTRY_COMPARE calls it again until sizes have settled, and on failure prints the last
        // numbers along with the step's name.
        const auto hugs = [&](const char *step) {
            kestrune::test::look::waitForLayout(w.window());
            // The error box and the log box take turns in the same banner, so the banner is
            // measured against whichever of them is visible.
            QQuickItem *shown = error->isVisible() ? error : log;
            const QRectF box =
                card->mapRectFromItem(sync, QRectF(0, 0, sync->width(), sync->height()));
            // The lowest point the content may reach within the card. A card 300 high with a
            // bottom margin of 16 and a padding of 20 gives 264, and the sync button has to end
            // there to within half a pixel. A larger distance is empty space left under it; a
            // negative one means the button runs over.
            const qreal below = card->height() - card->property("bottomMargin").toReal() -
                                card->property("contentPadding").toReal();
            const QString where = QStringLiteral("%1: banner %2 high for a box of %3, "
                                                 "%4 px under the button")
                                      .arg(QLatin1String(step))
                                      .arg(banner->height())
                                      .arg(shown->implicitHeight())
                                      .arg(below - box.bottom());
            return qAbs(banner->height() - shown->implicitHeight()) < 0.5 &&
                           qAbs(below - box.bottom()) < 0.5
                       ? QString()
                       : where;
        };
        QTRY_COMPARE(hugs("opened on an error"), QString());
        // A new width wraps the message differently, so the height has to follow without any
        // change of state.
        w.window()->resize(1280, 800);
        QTRY_COMPARE(hugs("wide"), QString());
        // 44 characters eight times over make 352, enough for several lines. The page learns of
        // the new text through the callback on the next line.
        state->message = QString(u"A long error that wraps onto several lines. "_qs).repeated(8);
        (*poke)();
        QTRY_COMPARE(hugs("long error"), QString());
        w.window()->resize(800, 600);
        QTRY_COMPARE(hugs("long error, narrow"), QString());
        // Back to the short text while narrow: the box must shrink and not keep the height the
        // long error needed.
        state->message = notRunning;
        (*poke)();
        QTRY_COMPARE(hugs("short error, narrow"), QString());
        // The status changes from error to connected, so hugs() now measures the log box in place
        // of the error box.
        state->status = RuntimeConnectionStatus::connected;
        state->message = u"Synced 12 resources from 3 providers."_qs;
        state->lastSync = DateTime::nowUtc();
        (*poke)();
        QTRY_COMPARE(hugs("recovered"), QString());
        QVERIFY(log->isVisible());
    }

    void unknownTabOpensGeneral()
    {
        // A name that matches no tab must fall back to index 0 with its content built, not leave
        // an empty page.
        KESTRUNE_LOAD_WINDOW(w, pageWindow("nowhere"));
        QCOMPARE(w.find(u"page"_qs)->property("currentTab").toInt(), 0);
        QVERIFY(tabItem(w, u"general"_qs));
    }

    void unlockNeedsConfirmation()
    {
        KESTRUNE_LOAD_WINDOW(w, pageWindow("advanced"));
        QQuickItem *url = w.find(u"runtimeUrlField"_qs);
        QTRY_COMPARE(url->property("text").toString(), u"http://127.0.0.1:9"_qs);
        QVERIFY(url->property("readOnly").toBool());
        // A QML dialog is a popup, not an item in the visual tree, so it is searched for among the
        // root's child objects.
        QObject *dialog = w.root()->findChild<QObject *>(u"unlockDialog"_qs);
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        // opened turns true once the enter transition has ended, and visible turns false once the
        // exit transition has. Waiting for them keeps the clicks off a dialog that is still
        // moving.
        QTRY_VERIFY(dialog->property("opened").toBool());
        w.click(w.find(u"unlockCancel"_qs));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Cancelling has to leave the field locked; the second round then confirms and expects the
        // opposite.
        QVERIFY(url->property("readOnly").toBool());
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        w.click(w.find(u"unlockConfirm"_qs));
        QTRY_VERIFY(!url->property("readOnly").toBool());
        // One confirmation unlocks the address and the token together.
        QVERIFY(!w.find(u"runtimeTokenField"_qs)->property("readOnly").toBool());
    }

    void pairingStartsWithAnEmptyTokenAndPlainHostText()
    {
        // A host on 127.0.0.2 whose health reply carries markup in its version.
        FakeHttpServer host(u"127.0.0.2"_qs);
        // The reply names the service the scan looks for, so the host is listed, and its version
        // is text that would turn bold and load an image if it were read as rich text.
        host.setDefault("GET", u"/api/v1/health"_qs,
                        FakeReply::json(Json{{"status", "ok"},
                                             {"service", "kestruned"},
                                             {"version", "<b>9</b><img src=\"x.png\">"}}));
        const quint16 port = host.port();
        m_h->backend.createDiscovery = [port] {
            KestruneLanDiscovery::Options options;
            options.port = port;
            options.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
                co_return u"127.0.0.0/24"_qs;
            };
            return std::make_shared<KestruneLanDiscovery>(createHttpClient(), options);
        };
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("advanced"));
        QTRY_VERIFY(w.find(u"scanLan"_qs));
        // The configured runtime's pairing code shows without asking.
        QTRY_VERIFY(w.find(u"pairingQr"_qs)->isVisible());
        // The card may lie below the fold: pressed through its signal, as a click would.
        QVERIFY(QMetaObject::invokeMethod(w.find(u"scanLan"_qs), "clicked"));
        // A /24 range has 254 host addresses to try, so the wait is longer than the macro's usual
        // five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.find(u"pair_127.0.0.2"_qs), 20000);

        // The first number counts the items that show the text, the second those that would read
        // it as markup. The first must be at least 1, or a second number of 0 would prove nothing.
        const auto [shown, asMarkup] = w.markupReaders(u"<b>9</b>"_qs);
        QVERIFY(shown >= 1);
        QCOMPARE(asMarkup, 0);

        QVERIFY(QMetaObject::invokeMethod(w.find(u"pair_127.0.0.2"_qs), "clicked"));
        QObject *dialog = w.root()->findChild<QObject *>(u"pairDialog"_qs);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The account's own token ("secret-token") is never offered to another host.
        QCOMPARE(w.find(u"pairTokenField"_qs)->property("text").toString(), QString());
        const auto [inDialog, dialogMarkup] = w.markupReaders(u"<b>9</b>"_qs);
        // The list behind the dialog still shows the version, so the count has to rise above the
        // earlier one to prove that the dialog shows it as well: 1 before means at least 2 now.
        QVERIFY(inDialog > shown);
        QCOMPARE(dialogMarkup, 0);
    }

    void outsideTextIsPlainInAuditAndShareRows()
    {
        // Markup from the daemon must show as the characters it is.
        m_h->backend.getAuditLog = [](RuntimeConfig) -> QCoro::Task<QList<Json>> {
            // Markup is put into each field a row may show. The search below is for the bold tag,
            // so the entity id with its font tag does not add to the count.
            co_return QList<Json>{Json{{"action", "<b>mark</b>.login"},
                                       {"entity_type", "<b>mark</b>"},
                                       {"entity_id", "<font color=red>x</font>"},
                                       {"actor_id", "<b>mark</b>-actor"}}};
        };
        m_h->backend.listShares = [](RuntimeConfig) -> QCoro::Task<ShareGrantCollection> {
            ShareGrantModel grant;
            grant.id = u"s1"_qs;
            grant.ownerUserId = u"u1"_qs;
            grant.granteeUserId = u"<b>mark</b>-user"_qs;
            grant.targetId = u"<b>mark</b>-target"_qs;
            ShareGrantCollection shares;
            // The same grant goes into both lists, so that outgoing and incoming rows are both
            // drawn with the marked text.
            shares.granted << grant;
            shares.received << grant;
            co_return shares;
        };
        // With no users and no target labels there are no friendly names to put in place of the
        // ids, so the rows have to show the marked ids themselves.
        m_h->backend.listUsers = [](RuntimeConfig) -> QCoro::Task<QList<RuntimeUserSummary>> {
            co_return QList<RuntimeUserSummary>{};
        };
        m_h->backend.loadTargetLabels = [](RuntimeConfig) -> QCoro::Task<QHash<QString, QString>> {
            co_return {};
        };
        setSettingsBackend(m_h->backend);

        // The window belongs to the loop's body: each tab gets a new one, and the previous one is
        // gone before the next loads.
        for (const QByteArray &tab : {QByteArray("audit"), QByteArray("sharing")}) {
            KESTRUNE_LOAD_WINDOW(w, pageWindow(tab));
            // Two items at least, so that one plain field cannot hide a row that was never filled.
            // QVERIFY2 is used for its message, which names the tab that failed.
            QVERIFY2(QTest::qWaitFor([&] { return w.markupReaders(u"<b>mark</b>"_qs).first >= 2; },
                                     10000),
                     tab.constData());
            QCOMPARE(w.markupReaders(u"<b>mark</b>"_qs).second, 0);
        }
    }

    void escapeClosesOnlyTheShareSheetsMenu()
    {
        // Escape on an open drop-down belongs to the menu: the sheet and what was typed stay.
        m_h->backend.listShares = [](RuntimeConfig) -> QCoro::Task<ShareGrantCollection> {
            // Empty answers let the Sharing tab finish loading without a daemon; this test needs
            // just the sheet and its menu.
            co_return ShareGrantCollection{};
        };
        m_h->backend.listUsers = [](RuntimeConfig) -> QCoro::Task<QList<RuntimeUserSummary>> {
            co_return QList<RuntimeUserSummary>{};
        };
        m_h->backend.loadTargetLabels = [](RuntimeConfig) -> QCoro::Task<QHash<QString, QString>> {
            co_return {};
        };
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("sharing"));
        QTRY_VERIFY_WITH_TIMEOUT(w.find(u"shareAccess"_qs), 10000);
        w.settle();
        w.click(w.find(u"shareAccess"_qs));
        // Looks the item up on each call instead of keeping a pointer, because the sheet's content
        // is destroyed when the sheet closes. Missing and hidden both count as closed.
        const auto sheetOpen = [&] {
            QQuickItem *content = w.find(u"createShareContent"_qs);
            return content && content->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(sheetOpen(), 10000);
        w.settle();
        QQuickItem *field = w.find(u"permissionField"_qs);
        QVERIFY(field && field->isVisible());
        w.click(field);
        const auto menuOpen = [&] {
            QQuickItem *rows = w.find(u"choiceRows"_qs);
            return rows && rows->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(menuOpen(), 10000);

        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menuOpen(), 10000);
        // Gives the window time to act on the key before the sheet is checked, so that a sheet
        // closing along with its menu would be noticed.
        w.settle();
        QVERIFY(sheetOpen());

        // A second Escape is the sheet's.
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sheetOpen(), 10000);
    }

    void escapeWhileCreatingLetsTheShareShow()
    {
        // A request already sent cannot be taken back: Escape while it runs leaves the sheet
        // until it has ended, and the share it created is listed.
        auto created = std::make_shared<bool>(false);
        auto gate = std::make_shared<test::CallGate>();
        m_h->backend.listShares = [created](RuntimeConfig) -> QCoro::Task<ShareGrantCollection> {
            ShareGrantCollection shares;
            if (*created) {
                ShareGrantModel grant;
                grant.id = u"s-new"_qs;
                grant.ownerUserId = u"u1"_qs;
                grant.granteeUserId = u"u2"_qs;
                grant.scope = ShareScope::provider;
                grant.targetId = u"p1"_qs;
                shares.granted << grant;
            }
            co_return shares;
        };
        m_h->backend.listUsers = [](RuntimeConfig) -> QCoro::Task<QList<RuntimeUserSummary>> {
            // One user and one target, so index 0 is the right choice in both lists further down.
            co_return QList<RuntimeUserSummary>{{u"u2"_qs, u"bea"_qs, u"Bea"_qs}};
        };
        m_h->backend.loadTargetLabels = [](RuntimeConfig) -> QCoro::Task<QHash<QString, QString>> {
            co_return {};
        };
        m_h->backend.listShareTargets = [](RuntimeConfig) -> QCoro::Task<QList<ShareTargetOption>> {
            co_return QList<ShareTargetOption>{{u"p1"_qs, u"Docker"_qs, ShareScope::provider}};
        };
        m_h->backend.createShare = [created, gate](RuntimeConfig, QString, SharePermission,
                                                   ShareScope, QString) -> QCoro::Task<QString> {
            // The inner coroutine takes both pointers as parameters, which are copied into its
            // frame. They stay valid while the gate holds it, whatever becomes of the outer
            // lambda.
            return [](std::shared_ptr<bool> created,
                      std::shared_ptr<test::CallGate> gate) -> QCoro::Task<QString> {
                co_await gate->wait();
                *created = true;
                co_return u"s-new"_qs;
            }(created, gate);
        };
        setSettingsBackend(m_h->backend);
        KESTRUNE_LOAD_WINDOW(w, pageWindow("sharing"));
        QTRY_VERIFY_WITH_TIMEOUT(w.find(u"shareAccess"_qs), 10000);
        w.settle();
        w.click(w.find(u"shareAccess"_qs));
        // The sheet goes with its loader once it closes.
        QPointer<QObject> sheet;
        // The sheet is a popup, so it is searched for among the loader's child objects. The
        // QPointer turns null if the sheet is destroyed, and the check after Escape relies on that
        // to avoid a dangling pointer.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = w.find(u"createShareSheetLoader"_qs)
                                              ->findChild<QObject *>(u"createShareSheet"_qs)) &&
                                     sheet->property("opened").toBool(),
                                 10000);
        auto *controller = sheet->property("controller").value<QObject *>();
        // The indexes set next refer to the loaded lists, so they must not be set before the lists
        // have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->property("loadingTargets").toBool(), 10000);
        controller->setProperty("granteeIndex", 0);
        controller->setProperty("targetIndex", 0);
        w.settle();
        w.click(w.find(u"createShare"_qs));
        // The request is now waiting at the gate, which is the state in which Escape has to be
        // tried.
        QTRY_VERIFY(controller->property("submitting").toBool());

        QTest::keyClick(w.window(), Qt::Key_Escape);
        w.settle();
        // Checked before release(): afterwards the sheet may close rightly and the check would say
        // nothing about Escape.
        QVERIFY(sheet && sheet->property("visible").toBool());
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(w.find(u"outgoing_s-new"_qs), 10000);
        // Not polled: once the new row is listed, the loader must already have let go of the
        // sheet.
        QVERIFY(!w.find(u"createShareSheetLoader"_qs)->property("active").toBool());
    }

    void wheelScrollsAnOpenDropDown_data()
    {
        QTest::addColumn<bool>("inSheet");
        QTest::newRow("on the page") << false;
        QTest::newRow("in a modal sheet") << true;
    }

    void wheelScrollsAnOpenDropDown()
    {
        // A drop-down of every resource in a large home: the wheel scrolls its list, also in a
        // modal sheet, whose page stays still under it.
        QFETCH(bool, inSheet);
        // The window has its own small QML instead of the settings page. Behind the field lies a
        // list of 1000 rows of 40, so 40000 high in a window of 600: it has plenty of room to
        // scroll if a wheel event reaches it by mistake.
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Settings
ApplicationWindow {
    id: root
    width: 800; height: 600
    property bool inSheet: false
    readonly property var resourceNames: Array.from({length: 2000}, (_, i) => "Resource " + i)
    ListView {
        objectName: "pageRows"
        anchors.fill: parent
        model: 1000
        delegate: Text { required property int index; height: 40; text: "Row " + index }
    }
    SettingsDropDown {
        objectName: "pageField"
        x: 20; y: 20; width: 300
        visible: !root.inSheet
        items: root.resourceNames
    }
    T.Popup {
        parent: T.Overlay.overlay
        modal: true
        visible: root.inSheet
        x: 100; y: 200; width: 600; height: 400
        background: Rectangle { color: "white" }
        contentItem: Item {
            SettingsDropDown { objectName: "sheetField"; width: 300; items: root.resourceNames }
        }
    }
}
)");
        // Swaps the two fields through bindings: the one on the page hides and the modal popup
        // with the other one shows.
        w.set("inSheet", inSheet);
        w.settle();
        QQuickItem *page = w.find(u"pageRows"_qs);
        const auto wheelAt = [&](QPointF scenePoint) {
            // One notch towards the user: Qt counts in eighths of a degree, so -120 is 15 degrees.
            // It is sent to the window, not to an item, so that Qt Quick itself decides who
            // receives it, which is what is being tested.
            QWheelEvent wheel(scenePoint, w.window()->mapToGlobal(scenePoint), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QGuiApplication::sendEvent(w.window(), &wheel);
        };
        // Above the sheet, before its drop-down opens.
        if (inSheet)
            wheelAt(QPointF(400, 100));

        w.click(w.find(inSheet ? u"sheetField"_qs : u"pageField"_qs));
        QQuickItem *rows = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((rows = w.find(u"choiceRows"_qs)) && rows->isVisible(), 10000);
        w.settle();
        // The list's middle in scene coordinates, the ones wheelAt() expects, wherever the menu
        // was placed.
        const QPointF inList = rows->mapToScene(QPointF(rows->width() / 2, rows->height() / 2));
        for (int notch = 0; notch < 5; ++notch)
            wheelAt(inList);
        // Polled, since the list may move with an animation. Any distance will do: the test asks
        // whether the wheel reaches the list, not how far it goes.
        QTRY_VERIFY_WITH_TIMEOUT(rows->property("contentY").toReal() > 0, 10000);

        if (inSheet) {
            // Above the sheet, with its drop-down open.
            wheelAt(QPointF(400, 100));
            w.settle();
            // The sheet starts at y 200, so both notches at (400, 100) fell on the page dimmed
            // behind it, one before and one after the menu opened. Neither may scroll it, and
            // moving also catches a scroll that has begun but not yet shown in contentY.
            QCOMPARE(page->property("contentY").toReal(), 0.0);
            QVERIFY(!page->property("moving").toBool());
        }
    }

    void kioskPreviewShowsNoSecrets()
    {
        // Must be set before the window loads, so that the page is built in preview from the
        // start.
        m_kiosk = true;
        KESTRUNE_LOAD_WINDOW(w, pageWindow("advanced"));
        QQuickItem *shield = w.find(u"readOnlyShield"_qs);
        QVERIFY(shield && shield->isVisible());
        QVERIFY(w.find(u"readOnlyBanner"_qs)->isVisible());
        QQuickItem *bannerIcon = w.find(u"readOnlyBannerIcon"_qs);
        QVERIFY(bannerIcon && bannerIcon->isVisible());
        QCOMPARE(bannerIcon->property("name").toString(), u"visibility_off"_qs);
        QCOMPARE(bannerIcon->property("outlined").toBool(), true);
        // Waiting for the address shows that the stored connection has been read. The empty token
        // below is then a token held back, not one that has yet to arrive.
        QTRY_COMPARE(w.find(u"runtimeUrlField"_qs)->property("text").toString(),
                     u"http://127.0.0.1:9"_qs);
        QCOMPARE(w.find(u"runtimeTokenField"_qs)->property("text").toString(), QString());
        // pairingStartsWithAnEmptyTokenAndPlainHostText sees this code appear unasked for the same
        // stored connection, so it is the preview that hides it here.
        QVERIFY(!w.find(u"pairingQr"_qs)->isVisible());
        // No control reacts, the tab bar included.
        w.click(w.find(u"settingsTab_General"_qs));
        // The click landed on the General tab, yet the page must remain on Advanced, index 7.
        QCOMPARE(w.find(u"page"_qs)->property("currentTab").toInt(), 7);
    }
};

KESTRUNE_TEST(SettingsPageUiTest)
#include "tst_settings_page_ui.moc"
