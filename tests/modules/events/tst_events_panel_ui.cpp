/*
 * Drives the events page in a real window with keys and clicks, and compares what is shown with
 * what is in the store. Before each test a new store is set up and its backend is installed for
 * the page; a test then stores its events, loads the window and polls until the page has caught
 * up. The backend is shared by the process and is therefore taken away again after each test. The
 * checks cover saving the retention, plain drawing of text, the page's insets, rows made on demand
 * and the empty state.
 */
#include "../../shared/widgets/qml_fixture.h"

#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "modules/events/events_panel_backend.h"
#include "modules/events/events_panel_controller.h"

#include "await.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace kestrune;
using test::QmlWindow;

namespace {

// The snack bar host is part of the window so that the message after a save has somewhere to
// appear; a test reads it under the name "snacks".
const QByteArray kPageWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Events
ApplicationWindow {
    width: 900; height: 700
    EventsPage { objectName: "page"; anchors.fill: parent }
    KestruneSnackBarHost { objectName: "snacks"; anchors.fill: parent }
}
)";

} // namespace

/// The events page as a user sees it, over a real store.
class EventsPanelUiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_home;
    std::unique_ptr<Container> m_container;

private Q_SLOTS:
    // The directory comes first, since the container's database is to live in it, and the backend
    // is installed before a test loads the page that uses it.
    void init()
    {
        m_home = std::make_unique<test::TempDataDir>();
        m_container = std::make_unique<Container>();
        m_container->notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        setEventsPanelBackend(EventsPanelBackend::fromContainer(*m_container));
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): the page loses its backend before the
        // container behind it goes, and the directory is removed when the container has let go of
        // its files.
        setEventsPanelBackend({});
        m_container.reset();
        m_home.reset();
    }

    void retentionAndEvents()
    {
        EventModel event;
        event.id = QStringLiteral("e1");
        event.contextId = QStringLiteral("personal");
        event.resourceId = QStringLiteral("r1");
        event.type = QStringLiteral("action.executed");
        event.severity = EventSeverity::warning;
        event.createdAt = DateTime::nowUtc();
        auto events = m_container->read(eventRepositoryProvider);
        test::await(events->insert(event));

        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        // Nothing is stored yet, so the field shows the default of 30.
        QTRY_COMPARE(w.find("retentionField")->property("text").toString(), QStringLiteral("30"));
        QTRY_VERIFY(w.find("eventsCard")->isVisible());
        QCOMPARE(w.find("eventBadge")->property("severity").toString(), QStringLiteral("medium"));
        // No resource "r1" is stored, so the title falls back to the id, which is short enough to
        // be shown whole.
        QCOMPARE(w.find("eventTitle")->property("text").toString(), QStringLiteral("r1"));

        QQuickItem *field = w.find("retentionField");
        field->forceActiveFocus();
        // Selects the old text, so that typing replaces the 30 instead of adding to it.
        QTest::keyClick(w.window(), Qt::Key_A, Qt::ControlModifier);
        w.type(QStringLiteral(" 14 "));
        w.click(w.find("saveRetention"));
        // The message is awaited before the store is read, as it follows the write. The spaces
        // typed around 14 must be gone from the stored value.
        QTRY_COMPARE(w.find("snacks")->property("currentText").toString(),
                     QStringLiteral("Event retention saved"));
        auto settings = m_container->read(settingsRepositoryProvider);
        QCOMPARE(test::await(settings->get(EventsPanelController::retentionKey)),
                 std::optional<QString>(QStringLiteral("14")));
    }

    // The markup sits both in the resource id, which the title falls back to, and in the event
    // type.
    void outsideTextIsDrawnPlain()
    {
        EventModel event;
        event.id = QStringLiteral("e1");
        event.contextId = QStringLiteral("personal");
        event.resourceId = QStringLiteral("<b>mark</b>");
        event.type = QStringLiteral("<b>mark</b>.done");
        event.severity = EventSeverity::info;
        event.createdAt = DateTime::nowUtc();
        auto events = m_container->read(eventRepositoryProvider);
        test::await(events->insert(event));

        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        // The first count must be at least one, or the zero below would also hold on a page that
        // had not drawn the text yet.
        QTRY_VERIFY(w.markupReaders(QStringLiteral("<b>mark</b>")).first >= 1);
        QCOMPARE(w.markupReaders(QStringLiteral("<b>mark</b>")).second, 0);
    }

    void pageKeepsThePanelsGutterInsideTheFrames()
    {
        // The frame insets its body by the gutter, and the panel its content by another, as
        // it does in the settings tab.
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QQuickItem *page = w.find("page");
        QQuickItem *card = w.find("retentionCard");
        QVERIFY(page && card);
        const qreal gutter = page->property("gutter").toReal();
        QCOMPARE(gutter, 24.0);
        const QRectF box = card->mapRectToItem(page, QRectF(0, 0, card->width(), card->height()));
        // Two insets of 24 put the card 48 from the left and the top; in a page 900 wide its right
        // edge lies at 852.
        QCOMPARE(box.left(), 2 * gutter);
        QCOMPARE(box.top(), 2 * gutter);
        QCOMPARE(box.right(), page->width() - 2 * gutter);
    }

    void rowsAreMadeAsTheViewReachesThem()
    {
        // A hundred events: the rows out of view are not made ahead (each drew a frame for a
        // second after the page showed), and a scroll makes those it brings in, in order.
        auto events = m_container->read(eventRepositoryProvider);
        // One time is taken for the whole loop, so each event is exactly a second older than the
        // one before and the order has no ties.
        const DateTime now = DateTime::nowUtc();
        for (int i = 0; i < 100; ++i) {
            EventModel event;
            event.id = QStringLiteral("e%1").arg(i);
            event.contextId = QStringLiteral("personal");
            // Padded to three digits, so 7 gives "resource 007".
            event.resourceId = QStringLiteral("resource %1").arg(i, 3, 10, QLatin1Char('0'));
            event.type = QStringLiteral("action.executed");
            event.severity = EventSeverity::info;
            event.createdAt = now.subtract(std::chrono::seconds(i));
            test::await(events->insert(event));
        }
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("eventsCard") && w.find("eventsCard")->isVisible());
        w.settle();
        // Collects the titles that exist at this moment by walking the tree of items. They are
        // sorted by their height in the scene, because the order of children need not follow their
        // place on screen.
        const auto titles = [&] {
            QList<QQuickItem *> found;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (item->objectName() == QLatin1String("eventTitle"))
                    found << item;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(w.window()->contentItem());
            std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
                return a->mapToScene({}).y() < b->mapToScene({}).y();
            });
            return found;
        };
        // The view, 700 tall, holds a dozen rows at most.
        const QList<QQuickItem *> first = titles();
        // The upper bound fails if rows out of view are made ahead, the lower one if the view has
        // hardly any.
        QVERIFY2(first.size() >= 5 && first.size() <= 14, QByteArray::number(first.size()));
        QCOMPARE(first.first()->property("text").toString(), QStringLiteral("resource 000"));
        const qreal lastBottom = first.last()->mapToScene({0, first.last()->height()}).y();
        // The last row made must reach to within 56 of the bottom, 644 in a window 700 tall, so
        // that making few rows does not leave a gap in the view.
        QVERIFY(lastBottom >= w.window()->height() - 56);

        // At the end, the last event is there, and every row lies below the one before.
        QQuickItem *panel = w.find("eventsSettingsPanel");
        QObject *view = panel->property("contentItem").value<QObject *>();
        QVERIFY(view);
        // The end is worked out again on each try, since the content can grow as rows are made and
        // a single jump might stop short of the last one.
        QTRY_VERIFY([&] {
            view->setProperty("contentY", view->property("contentHeight").toReal() -
                                              view->property("height").toReal());
            const QList<QQuickItem *> shown = titles();
            return shown.last()->property("text").toString() == QStringLiteral("resource 099");
        }());
        const QList<QQuickItem *> all = titles();
        // Rows made on the way down are kept, so all hundred exist now. Comparing their texts in
        // order of height shows that none is missing, doubled or out of place.
        QCOMPARE(all.size(), 100);
        for (int i = 1; i < all.size(); ++i)
            QCOMPARE(all[i]->property("text").toString(),
                     QStringLiteral("resource %1").arg(i, 3, 10, QLatin1Char('0')));
    }

    // The notice and the card exclude each other: with no events the card must be hidden, not
    // shown empty.
    void emptyStore()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("noEvents")->isVisible());
        QVERIFY(!w.find("eventsCard")->isVisible());
    }
};

KESTRUNE_TEST(EventsPanelUiTest)
#include "tst_events_panel_ui.moc"
