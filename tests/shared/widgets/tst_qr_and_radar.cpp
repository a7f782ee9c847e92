/*
 * Checks a QR encoder, the blip geometry and change signals of a radar painter, and a modal that
 * shows a QR code until it is cancelled or dismissed. The encoder and painter tests call the C++
 * directly, while most modal tests load a window, because the modal needs an item that sits in
 * one. Those tests keep the modal's handle in a QPointer, so its turning null is the sign that the
 * handle was deleted after closing.
 */
#include "await.h"
#include "qml_fixture.h"
#include "shared/widgets/kestrune_qr_code.h"
#include "shared/widgets/qr_scan_modal_handle.h"
#include "shared/widgets/radar_painter.h"
#include "test_main.h"

#include <QSignalSpy>

#include <cmath>
#include <numbers>

using namespace kestrune;

namespace {

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
Window {
    width: 800; height: 700
    Item { objectName: "page"; anchors.fill: parent }
    Popup { objectName: "other"; x: 0; y: 0; width: 100; height: 100; modal: true
            closePolicy: Popup.NoAutoClose }
}
)";

// Looks under the content item first, then through all the window's QObject children. The cast
// makes the result null for a named object that is not an item, such as a Popup, so popups must be
// fetched another way.
QQuickItem *findIn(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : window->contentItem()->findChildren<QQuickItem *>()) {
        if (item->objectName() == name)
            return item;
    }
    // Popups live in the window's overlay.
    for (QObject *object : window->findChildren<QObject *>()) {
        if (object->objectName() == name)
            return qobject_cast<QQuickItem *>(object);
    }
    return nullptr;
}

// Starts from the popup's own contentItem, so an equal name elsewhere in the window cannot match.
// The contentItem itself is not tested, only what is below it.
QQuickItem *findInPopup(QObject *popup, const QString &name)
{
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    if (!content)
        return nullptr;
    for (QQuickItem *item : content->findChildren<QQuickItem *>()) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

} // namespace

class TestQrAndRadar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qrEncodesWithTheSmallestVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        // A QR code of version v has 17 + 4v modules a side, so 21 means version 1 and 33 means
        // version 4.
        QTest::newRow("short text is version 1") << "hello" << 21;
        // 61 bytes: more than version 3 holds at level L (53), within version 4 (78).
        QTest::newRow("tuya login link")
            << "tuyaSmart--qrLogin?token=AY2Lx0Ujl7cpVO0xwhuQrN3Pvdb9ZCwW1nYJ" << 33;
        // In UTF-8 this text takes 9 bytes, since the accented letter needs two and the tick
        // three, and version 1 holds 17 at level L.
        QTest::newRow("unicode") << QString::fromUtf8("caf\u00e9 \u2713") << 21;
    }
    void qrEncodesWithTheSmallestVersion()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        const QrMatrix matrix = KestruneQrCode::encode(text);
        QCOMPARE(matrix.size, size);
        // Finder pattern corners are dark.
        QVERIFY(matrix.isDark(0, 0));
        // The fourth corner has no finder pattern, so its colour depends on the data and is not
        // checked.
        QVERIFY(matrix.isDark(size - 1, 0));
        QVERIFY(matrix.isDark(0, size - 1));
    }

    void qrOfTooMuchTextIsEmpty()
    {
        // Lowercase text needs byte mode, where the largest version holds 2953 bytes at level L.
        // 8000 cannot fit, and the encoder reports this by an empty matrix.
        QVERIFY(KestruneQrCode::encode(QString(8000, QLatin1Char('x'))).isEmpty());
    }

    void blipPlacement()
    {
        // The count is held between 0 and 12: negative input gives none and 30 is cut to 12.
        QCOMPARE(RadarPainter::clampedBlipCount(0), 0);
        QCOMPARE(RadarPainter::clampedBlipCount(-1), 0);
        QCOMPARE(RadarPainter::clampedBlipCount(30), 12);
        QCOMPARE(RadarPainter::clampedBlipCount(7), 7);
        // The distances repeat after four blips, so index 4 is back at 0.25.
        const QList<qreal> distances{0.25, 0.40, 0.55, 0.70, 0.25};
        for (int i = 0; i < distances.size(); ++i)
            QVERIFY(std::abs(RadarPainter::blipDistance(i) - distances.at(i)) < 1e-12);
        QCOMPARE(RadarPainter::blipAngle(0), 0.0);
        // Each blip turns 2.399963 radians further, wrapped into one turn: 3 steps make 7.199889,
        // less 2 pi gives about 0.9167.
        QVERIFY(std::abs(RadarPainter::blipAngle(3) - (3 * 2.399963 - 2 * std::numbers::pi)) <
                1e-12);
        for (int i = 0; i < 12; ++i)
            QVERIFY(RadarPainter::blipAngle(i) >= 0 &&
                    RadarPainter::blipAngle(i) < 2 * std::numbers::pi);
        // Clockwise on screen: a quarter turn points down.
        const QPointF p = RadarPainter::blipPosition(1, QPointF(100, 100), 100);
        // Blip 1 sits at 0.40 of the radius, 40 here. Its cosine is negative and its sine
        // positive, which puts it near (70.5, 127.0), left of and below the centre.
        QVERIFY(std::abs(p.x() - (100 + 40 * std::cos(2.399963))) < 1e-9);
        QVERIFY(std::abs(p.y() - (100 + 40 * std::sin(2.399963))) < 1e-9);
    }

    void radarRepaintsOnlyOnChange()
    {
        RadarPainter painter;
        QSignalSpy angle(&painter, &RadarPainter::sweepAngleChanged);
        QSignalSpy blips(&painter, &RadarPainter::blipCountChanged);
        // Setting the same value again must stay silent, so each pair of calls yields one signal.
        painter.setSweepAngle(1.0);
        painter.setSweepAngle(1.0);
        painter.setBlipCount(3);
        painter.setBlipCount(3);
        QCOMPARE(angle.size(), 1);
        QCOMPARE(blips.size(), 1);
    }

    void qrModalIgnoresOutsideTapsAndCancelCompletes()
    {
        KESTRUNE_LOAD_WINDOW(w, kWindow);
        QQuickItem *page = findIn(w.window(), "page");
        QPointer<QrScanModalHandle> handle;
        bool done = false;
        // The lambda is kept in a named variable because the coroutine reaches its captures
        // through it; a temporary would be gone by the time the coroutine resumes.
        auto task = [&]() -> QCoro::Task<> {
            co_await showQrScanModal(page, QStringLiteral("tuya://login?token=abc"),
                                     QStringLiteral("Scan with the Smart Life app"), &handle);
            done = true;
        };
        // A QCoro task runs at once up to its first suspension, so the handle is already filled in
        // on the next line.
        auto running = task();
        QVERIFY(handle);
        QObject *popup = handle->findChild<QObject *>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *qr = findInPopup(popup, "qrCode");
        QVERIFY(qr);
        QCOMPARE(qr->property("valid").toBool(), true);
        // 55 % of 700.
        QCOMPARE(popup->property("side").toReal(), 385.0);

        // Neither a click outside nor Escape may end the wait. Settling first gives a wrongly
        // started close time to show.
        w.clickAt(QPoint(5, 5));
        QTest::keyClick(w.window(), Qt::Key_Escape);
        w.settle();
        QVERIFY(popup->property("visible").toBool());
        QVERIFY(!done);

        // The spy must be in place before the click, or the one closed signal could be missed.
        QSignalSpy closed(handle.data(), &QrScanModalHandle::closed);
        w.click(findInPopup(popup, "cancelButton"));
        kestrune::test::await(std::move(running));
        QVERIFY(done);
        QCOMPARE(closed.size(), 1);
        // The handle may outlive the end of the wait for a moment, so its deletion is polled for.
        QTRY_VERIFY(!handle);
    }

    // Closing by the handle closes this modal, never what lies on top of it.
    void dismissClosesOnlyTheQrModal()
    {
        KESTRUNE_LOAD_WINDOW(w, kWindow);
        QQuickItem *page = findIn(w.window(), "page");
        QPointer<QrScanModalHandle> handle = QrScanModalHandle::show(page, "x", "Scan");
        QVERIFY(handle);
        QObject *other = w.root()->findChild<QObject *>(QStringLiteral("other"));
        QVERIFY(other);
        QMetaObject::invokeMethod(other, "open");
        QTRY_VERIFY(other->property("opened").toBool());

        // The wait is taken before dismiss(), so the closing happens while something is waiting
        // for it.
        auto waiting = handle->waitClosed();
        handle->dismiss();
        kestrune::test::await(std::move(waiting));
        QVERIFY(other->property("visible").toBool());
        // A second dismiss after closing does nothing.
        if (handle)
            handle->dismiss();
        QTRY_VERIFY(!handle);
    }

    void qrModalNeedsAWindow()
    {
        // An item outside any window and a null item both give a null handle.
        QQuickItem loose;
        QVERIFY(!QrScanModalHandle::show(&loose, "x", "y"));
        QVERIFY(!QrScanModalHandle::show(nullptr, "x", "y"));
    }
};

KESTRUNE_TEST(TestQrAndRadar)
#include "tst_qr_and_radar.moc"
