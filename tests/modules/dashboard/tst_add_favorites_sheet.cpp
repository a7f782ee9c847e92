// The add-favourites sheet as a user handles it.
#include "../../shared/widgets/qml_fixture.h"
#include "dashboard_harness.h"

#include "modules/dashboard/dashboard_page_backend.h"

#include "test_main.h"

#include <QtTest>

using namespace kestrune;
using kestrune::test::DashboardHarness;

class AddFavoritesSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addingNothingSaysWhatToDo()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        // The resource is stored before the window loads, so the sheet has one row to offer, found
        // below as "favoriteBox_a".
        test::await(resources->upsertAll({DashboardHarness::resource("a", "personal")}));
        // QML creates the sheet itself and cannot be handed a backend, so it is set globally
        // before the window loads.
        setDashboardPageBackend(h.backend);
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import Kestrune.Dashboard
Window {
    width: 600; height: 800
    AddFavoritesSheet { id: sheet }
    Component.onCompleted: sheet.open()
}
)");
        QTRY_VERIFY(w.find(QStringLiteral("addSelected")));
        QQuickItem *add = w.find(QStringLiteral("addSelected"));
        // Nothing ticked: the button still answers, with the reason.
        QTRY_VERIFY(w.find(QStringLiteral("favoritesError")));
        // Waiting for the row means the click happens with a resource on offer, so the message is
        // about the missing selection and not an empty list.
        QTRY_VERIFY(w.find(QStringLiteral("favoriteBox_a")));
        w.click(add);
        QQuickItem *error = w.find(QStringLiteral("favoritesError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("message").toString(),
                 QStringLiteral("Select at least one resource"));
        // Drops the global copy of the backend before the harness and its container are destroyed.
        setDashboardPageBackend({});
    }
};

KESTRUNE_TEST(AddFavoritesSheetTest)
#include "tst_add_favorites_sheet.moc"
