// Every page of the real console against the test daemon's seeded home, at 800x600 and
// 1280x800 in the light and the dark theme: a picture of each (under "screenshots/pages"
// beside the executable, for a person to look at) and checks of what it draws. Nothing of a
// page (the camera video included) is drawn outside the page's area; no text is cut where
// the layout beside it is free; every icon name has its glyph; pages keep the page gutter on
// the left; badge and pill text reaches 4.5:1 on its fill. Against a daemon whose every name
// carries markup, an image and a link, no page reads a name as markup or fetches the image.
// Tabbed round, no page or editor cuts a focus ring at a clipping edge, every stop shows a
// ring of 3:1 or more beside it, Tab reaches every row of a list longer than the window, and
// the round comes back to where it started both ways (nothing traps the keys). A pointer that
// rests on a rail destination until its tooltip shows still opens it with a click.
#include "app/global_search_model.h"
#include "core/services/theme_mode.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/pages/page_load.h"

#include "await.h"
#include "console_driver.h"
#include "render_checks.h"
#include "test_main.h"

#include "shared/themes/kestrune_theme.h"
#include "shared/themes/kestrune_tokens.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWheelEvent>

using namespace kestrune;

namespace {

struct Page
{
    const char *name;
    const char *location;
    /// Scrolls the page down this many wheel steps before looking.
    int scrollSteps = 0;
    /// Page gutters between the page's left edge and its content: the events panel keeps its
    /// own inside the page frame's.
    int gutters = 1;
};

const Page kPages[] = {
    {"dashboard", "/"},
    {"resources", "/resources"},
    {"areas", "/resources?tab=areas"},
    {"scan", "/resources/scan"},
    {"switch", "/resources/switch-kettle-plug"},
    {"light", "/resources/light-living-ceiling"},
    {"camera", "/resources/camera-front-door"},
    {"camera_scrolled", "/resources/camera-front-door", 6},
    {"area", "/areas/area-kitchen"},
    {"scenes", "/scenes"},
    {"assistant", "/assistant"},
    {"events", "/events", 0, 2},
    {"search", "/search"},
    {"topology", "/topology"},
    {"alerts", "/alerts"},
    {"workflows", "/workflows"},
    {"settings", "/settings"},
    {"settings_providers", "/settings/providers"},
    {"settings_plugins", "/settings/plugins"},
    {"settings_events", "/settings/events"},
    {"settings_advanced", "/settings/advanced"},
};

/// The text items in view that show `marker`, each noted when it would read the text as markup
/// (any format but plain text: Text.AutoText turns "<b>" into bold and loads "<img>").
int countNamesShown(QQuickItem *root, const QString &marker,
                    const std::function<void(const QString &)> &note)
{
    int shown = 0;
    test::look::walk(root, [&](QQuickItem *item) {
        if (!(test::look::isText(item) || item->inherits("QQuickTextEdit")) ||
            !item->property("text").toString().contains(marker))
            return;
        ++shown;
        if (item->property("textFormat").toInt() != Qt::PlainText)
            note(QStringLiteral("a name read as markup: ") + test::look::describe(item));
    });
    return shown;
}

} // namespace

class PageGeometryTest : public QObject
{
    Q_OBJECT

    test::ConsoleDriver m_driver;
    QStringList m_findings;
    QDir m_folder;

    void wheelDown(QQuickItem *area, int steps)
    {
        // Low in the page, off the video (whose pad takes the wheel for zoom).
        const QPointF at = area->mapToScene(QPointF(area->width() / 2, area->height() - 30));
        for (int i = 0; i < steps; ++i) {
            QWheelEvent event(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_driver.window(), &event);
            QTest::qWait(60);
        }
    }

    /// Looks at the page shown now; each fault found becomes one line of the findings.
    void check(const QString &shot, qreal gutter, int gutters)
    {
        QQuickItem *pageArea = m_driver.visibleItem(QStringLiteral("pageArea"));
        QVERIFY(pageArea);
        // The events page keeps its panel's gutter inside the frame's: its content starts
        // that many gutters in.
        const QStringList faults =
            test::look::faults(m_driver.window(), pageArea, gutters * gutter,
                               m_driver.visibleItem(QStringLiteral("cameraVideoClip")));
        for (const QString &fault : faults)
            m_findings << shot + QStringLiteral(": ") + fault;
    }

    /// Every focus ring shown in the window lies whole inside what each clipping view above
    /// it shows; each one cut becomes a finding naming its control.
    void checkRings(const QString &where)
    {
        // A ring's control and the clipping view, by the nearest names above them.
        const auto named = [](QQuickItem *item) {
            QString path;
            for (; item && path.count(QLatin1Char('/')) < 3; item = item->parentItem()) {
                if (!item->objectName().isEmpty())
                    path += QLatin1Char('/') + item->objectName();
            }
            return path;
        };
        QList<QQuickItem *> rings;
        test::ConsoleDriver::collect(m_driver.window()->contentItem(), QStringLiteral("focusRing"),
                                     rings);
        for (QQuickItem *ring : std::as_const(rings)) {
            if (!ring->isVisible() || ring->opacity() <= 0)
                continue;
            const QRectF box = ring->mapRectToScene(ring->boundingRect());
            for (QQuickItem *above = ring->parentItem(); above; above = above->parentItem()) {
                if (!above->clip())
                    continue;
                const QRectF shown = above->mapRectToScene(above->clipRect());
                if (!shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) {
                    m_findings << where + QStringLiteral(": the ring of ") +
                                      test::look::describe(ring->parentItem()) + named(ring) +
                                      QStringLiteral(" is cut by ") + test::look::describe(above) +
                                      named(above);
                    break;
                }
            }
        }
    }

    /// The ring the focused control shows: drawn inside it, or for it.
    QQuickItem *ringOf(QQuickItem *focused) const
    {
        QList<QQuickItem *> rings;
        test::ConsoleDriver::collect(m_driver.window()->contentItem(), QStringLiteral("focusRing"),
                                     rings);
        for (QQuickItem *ring : std::as_const(rings)) {
            if (ring->isVisible() && ring->opacity() > 0 &&
                (focused->isAncestorOf(ring) ||
                 ring->property("control").value<QObject *>() == focused))
                return ring;
        }
        return nullptr;
    }

    /// The focused control shows a ring that stands out at 3:1 from what lies just outside it,
    /// on most of the sides where it is drawn; a finding where it does not. Text fields show
    /// their focus with their outline and caret.
    void checkRingShown(const QString &where, QQuickItem *focused)
    {
        if (!focused || focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"))
            return;
        const QString what =
            where + test::look::describe(focused) + QLatin1Char(' ') + focused->objectName();
        QQuickItem *ring = ringOf(focused);
        if (!ring) {
            m_findings << what + QStringLiteral(": no focus ring");
            return;
        }
        // The camera's overlay lies over the video, whose frames come and go with the stream:
        // its rings are looked at by the camera's own test.
        for (QQuickItem *p = focused; p; p = p->parentItem()) {
            if (p->objectName() == QLatin1String("cameraVideoHost"))
                return;
        }
        QColor drawn = KestruneTheme::instance()->colorScheme().tertiary;
        if (const QObject *pen = ring->property("border").value<QObject *>())
            drawn = pen->property("color").value<QColor>();
        int measured = 0;
        int enough = 0;
        double lowest = 21;
        const auto measure = [&] {
            const QImage shot = m_driver.window()->grabWindow();
            const QRectF box = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
            const QPointF c = box.center();
            // Each side's middle: a point on the 3-pixel stroke and one 2 pixels outside it.
            const QPointF sides[][2] = {{{c.x(), box.top() + 1.5}, {c.x(), box.top() - 2}},
                                        {{c.x(), box.bottom() - 1.5}, {c.x(), box.bottom() + 2}},
                                        {{box.left() + 1.5, c.y()}, {box.left() - 2, c.y()}},
                                        {{box.right() - 1.5, c.y()}, {box.right() + 2, c.y()}}};
            measured = enough = 0;
            lowest = 21;
            for (const auto &side : sides) {
                const QPoint on = (side[0] * shot.devicePixelRatio()).toPoint();
                const QPoint off = (side[1] * shot.devicePixelRatio()).toPoint();
                if (!shot.rect().contains(on) || !shot.rect().contains(off))
                    continue;
                const QColor at = shot.pixelColor(on);
                if (std::abs(at.red() - drawn.red()) + std::abs(at.green() - drawn.green()) +
                        std::abs(at.blue() - drawn.blue()) >=
                    48)
                    continue;
                const double ratio = test::look::contrast(at, shot.pixelColor(off));
                ++measured;
                enough += ratio >= 3 ? 1 : 0;
                lowest = std::min(lowest, ratio);
            }
            return measured > 0 && enough * 2 >= measured;
        };
        // What lies over the page a moment (the camera's video follows its scrolled page a
        // frame later) hides the ring until the next frames.
        if (QTest::qWaitFor(measure, 2000))
            return;
        if (measured == 0)
            m_findings << what + QStringLiteral(": its ring is not drawn");
        else
            m_findings
                << what + QStringLiteral(": its ring stands out at %1:1").arg(lowest, 0, 'f', 2);
    }

    /// Tab through every stop of what is shown, once round, checking the rings on the way and
    /// that the round closes both ways and reaches every row of the lists it enters; gives the
    /// number of stops.
    int tabRound(const QString &where)
    {
        QQuickWindow *window = m_driver.window();
        QQuickItem *first = nullptr;
        QQuickItem *last = nullptr;
        // The rows of each list that held the focus.
        QHash<QQuickItem *, QSet<int>> reached;
        int stops = 0;
        constexpr int kLimit = 600;
        for (; stops < kLimit; ++stops) {
            QTest::keyClick(window, Qt::Key_Tab);
            // A list scrolled to the new focus places its rows in the next polish, before the
            // frame that shows them.
            test::look::waitForLayout(window);
            QQuickItem *now = window->activeFocusItem();
            if (now && now == first)
                break;
            if (!first)
                first = now;
            last = now;
            checkRings(where);
            checkRingShown(where, now);
            noteRow(now, reached);
        }
        if (stops == kLimit) {
            m_findings << where + QStringLiteral("Tab never comes back round");
            return stops;
        }
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        test::look::waitForLayout(window);
        if (window->activeFocusItem() != last)
            m_findings << where + QStringLiteral("Shift+Tab from the first stop does not go back "
                                                 "to the last");
        for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
            const int count = it.key()->property("count").toInt();
            for (int row = 0; row < count; ++row) {
                if (!it.value().contains(row)) {
                    m_findings
                        << where +
                               QStringLiteral("Tab skips row %1 of %2 in ").arg(row).arg(count) +
                               it.key()->objectName();
                    break;
                }
            }
        }
        return stops;
    }

    /// The row of each list view above `focused`, noted as reached.
    static void noteRow(QQuickItem *focused, QHash<QQuickItem *, QSet<int>> &reached)
    {
        QQuickItem *below = focused;
        for (QQuickItem *p = focused ? focused->parentItem() : nullptr; p;
             below = p, p = p->parentItem()) {
            QQuickItem *view = p->parentItem();
            if (!view || !view->inherits("QQuickItemView") ||
                view->property("contentItem").value<QQuickItem *>() != p)
                continue;
            int row = -1;
            QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, row),
                                      Q_ARG(qreal, below->x() + below->width() / 2),
                                      Q_ARG(qreal, below->y() + below->height() / 2));
            if (row >= 0)
                reached[view].insert(row);
        }
    }

    /// The search page opens the search overlay over the shell: closed again. Under load the
    /// field may not hold the focus yet when Escape comes: focus it and try again until the
    /// overlay is gone.
    void closeSearchOverlay()
    {
        const QString field = QStringLiteral("searchOverlayField");
        for (int i = 0; i < 20 && m_driver.visibleItem(field); ++i) {
            m_driver.click(field);
            QTest::keyClick(m_driver.window(), Qt::Key_Escape);
            (void)QTest::qWaitFor([&] { return !m_driver.visibleItem(field); }, 1000);
        }
        QVERIFY(!m_driver.visibleItem(field));
    }

    /// The first pull from the daemon has landed: the pages read what it stored.
    static bool waitForFirstPull(KestruneProcess &process)
    {
        auto connection = process.container().notifier(runtimeConnectionProvider);
        return QTest::qWaitFor([&] { return connection->state().lastSync.has_value(); }, 60000);
    }

    /// Waits until the page shown has what it loads and stands still: no page or panel work
    /// running, then pictures drawn after that which stay alike.
    bool pageReady()
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (PageLoad::workInProgress() == 0 && test::look::waitUntilStill(m_driver.window()) &&
                PageLoad::workInProgress() == 0)
                return true;
            QTest::qWait(20);
        }
        qWarning() << "work still running for the pages:" << PageLoad::workInProgress();
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = test::screenshotFolder();
        m_folder.mkpath(QStringLiteral("pages"));
        m_folder.cd(QStringLiteral("pages"));
    }

    void everyPageInBothSizesAndThemes()
    {
        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        auto theme = process->container().notifier(themeModeProvider);
        QVERIFY(waitForFirstPull(*process));

        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            m_driver.window()->resize(size);
            QTRY_COMPARE(m_driver.window()->size(), size);
            const qreal gutter = KestruneTokens::pageGutter(size.width());
            for (const bool dark : {false, true}) {
                test::await(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                for (const Page &p : kPages) {
                    router->go(QString::fromLatin1(p.location));
                    QVERIFY2(pageReady(), p.name);
                    if (p.scrollSteps > 0) {
                        wheelDown(m_driver.visibleItem(QStringLiteral("pageArea")), p.scrollSteps);
                        QVERIFY2(pageReady(), p.name);
                    }
                    const QString shot =
                        QStringLiteral("%1_%2x%3_%4")
                            .arg(QLatin1String(p.name))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                    m_driver.window()->grabWindow().save(m_folder.filePath(shot + ".png"));
                    check(shot, gutter, p.gutters);
                    closeSearchOverlay();
                }
            }
        }
        m_driver.close(process);
        for (const QString &finding : std::as_const(m_findings))
            qInfo().noquote() << finding;
        QVERIFY2(m_findings.isEmpty(), qPrintable(m_findings.join(QLatin1Char('\n'))));
    }

    /// Tab round every page and editor: every stop shows its ring, standing out at 3:1, and no
    /// ring is cut by a view that clips (a ring is drawn outside its control, and a control
    /// flush with a clipping edge lost that side); the rounds close and reach every row.
    void everyFocusRingShowsWhole()
    {
        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 800, 600);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        QVERIFY(waitForFirstPull(*process));
        m_driver.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_driver.window()));
        m_findings.clear();
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            m_driver.window()->resize(size);
            QTRY_COMPARE(m_driver.window()->size(), size);
            const QString at = QStringLiteral(" at %1x%2: ").arg(size.width()).arg(size.height());
            for (const Page &p : kPages) {
                if (QByteArray(p.name) == "search" || p.scrollSteps > 0)
                    continue;
                router->go(QString::fromLatin1(p.location));
                QVERIFY2(pageReady(), p.name);
                // The rail and the top bar alone are ten stops.
                QVERIFY2(tabRound(QLatin1String(p.name) + at) >= 10, p.name);
            }
            // The editors, opened over their pages.
            const struct
            {
                const char *location, *opener, *editor;
            } editors[] = {{"/scenes", "addScene", "sceneName"},
                           {"/workflows", "addAutomation", "workflowName"}};
            for (const auto &e : editors) {
                router->go(QString::fromLatin1(e.location));
                QVERIFY2(pageReady(), e.location);
                m_driver.click(QString::fromLatin1(e.opener));
                QVERIFY(m_driver.waitFor(QString::fromLatin1(e.editor)));
                QVERIFY2(pageReady(), e.editor);
                QVERIFY2(tabRound(QLatin1String(e.editor) + at) >= 3, e.editor);
                QTest::keyClick(m_driver.window(), Qt::Key_Escape);
                QTRY_VERIFY(!m_driver.visibleItem(QString::fromLatin1(e.editor)));
            }
        }
        m_driver.close(process);
        for (const QString &finding : std::as_const(m_findings))
            qInfo().noquote() << finding;
        QVERIFY2(m_findings.isEmpty(), qPrintable(m_findings.join(QLatin1Char('\n'))));
    }

    /// A pointer that rests on a rail destination until its tooltip shows, then clicks: the
    /// click opens the destination (the tooltip lies over the icon and took it).
    void railClickAfterTheTooltipShows()
    {
        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        QQuickWindow *window = m_driver.window();
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            for (const char *route : {"/", "/scenes", "/workflows"}) {
                router->go(QStringLiteral("/settings"));
                QTRY_COMPARE(router->path(), QStringLiteral("/settings"));
                const QString name = QStringLiteral("railDestination_") + QLatin1String(route);
                QVERIFY(m_driver.waitFor(name));
                QQuickItem *tile = m_driver.visibleItem(name);
                QVERIFY(test::look::waitForLayout(window));
                const QPoint at =
                    tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
                QTest::mouseMove(window, at);
                QObject *tip = tile->findChild<QObject *>(QStringLiteral("railTooltip"));
                QVERIFY(tip);
                QTRY_VERIFY2(tip->property("opened").toBool(), route);
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
                QTRY_COMPARE(router->path(), QString::fromLatin1(route));
                // Away from the rail before the next one.
                QTest::mouseMove(window, QPoint(size.width() / 2, size.height() / 2));
            }
        }
        m_driver.close(process);
    }

    void namesWithMarkupAreDrawnAsTheyAre()
    {
        // Anything a page would fetch for an image or a link in a name lands here.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QStringList requests;
        connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                    requests << QString::fromLatin1(socket->readLine().trimmed());
                    socket->abort();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
        qputenv("KESTRUNE_TEST_MARKUP_NAMES", address.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("KESTRUNE_TEST_MARKUP_NAMES"); });

        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        GlobalSearchModel *search = process->root().search();
        QVERIFY(waitForFirstPull(*process));
        QStringList findings;
        int shown = 0;
        for (const Page &p : kPages) {
            router->go(QString::fromLatin1(p.location));
            QVERIFY2(pageReady(), p.name);
            if (m_driver.visibleItem(QStringLiteral("searchOverlayField"))) {
                m_driver.type(QStringLiteral("searchOverlayField"), QStringLiteral("cam"));
                QTRY_VERIFY_WITH_TIMEOUT(search->query() == QLatin1String("cam") &&
                                             search->status() == QLatin1String("results"),
                                         30000);
                QVERIFY2(pageReady(), p.name);
            }
            shown += countNamesShown(
                m_driver.window()->contentItem(), address, [&](const QString &what) {
                    findings << QLatin1String(p.name) + QStringLiteral(": ") + what;
                });
            closeSearchOverlay();
        }
        m_driver.close(process);
        // The names did reach the pages: the check above looked at something.
        QVERIFY2(shown >= 20, qPrintable(QString::number(shown)));
        for (const QString &request : std::as_const(requests))
            findings << QStringLiteral("fetched: ") + request;
        for (const QString &finding : std::as_const(findings))
            qInfo().noquote() << finding;
        QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("%1 findings, %2 requests")
                                                    .arg(findings.size())
                                                    .arg(requests.size())));
    }
};

KESTRUNE_TEST(PageGeometryTest)
#include "tst_page_geometry.moc"
