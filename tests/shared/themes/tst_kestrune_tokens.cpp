/*
 * Checks the layout sizes, severity colours, QR code size and page contrast that KestruneTokens
 * works out, first through C++ calls and then through bindings in a QML object. Slots ending in
 * _data supply the rows for the test of the same name. The contrast and QML tests depend on the
 * active theme, so they switch the shared KestruneTheme instance and restore it afterwards.
 */
#include "shared/themes/kestrune_theme.h"
#include "shared/themes/kestrune_tokens.h"
#include "test_main.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <limits>

// The QML module is linked statically; this pulls its types in.
Q_IMPORT_QML_PLUGIN(Kestrune_SharedPlugin)

using namespace kestrune;

class TestKestruneTokens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layoutByWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<qreal>("gutter");
        QTest::addColumn<qreal>("clearance");
        QTest::addColumn<qreal>("clearanceWithFab");
        // The limit of 600 itself counts as wide. A floating button adds 72 to the bottom
        // clearance on both sides of it: 24 + 72 = 96 and 16 + 72 = 88.
        QTest::newRow("599.5 is compact") << 599.5 << true << 16.0 << 24.0 << 96.0;
        QTest::newRow("600 is wide") << 600.0 << false << 24.0 << 16.0 << 88.0;
        QTest::newRow("phone") << 360.0 << true << 16.0 << 24.0 << 96.0;
        // NaN compares false with any number, so it must land on the wide side and still give
        // usable sizes.
        QTest::newRow("NaN is not compact")
            << std::numeric_limits<qreal>::quiet_NaN() << false << 24.0 << 16.0 << 88.0;
        QTest::newRow("infinite is wide")
            << std::numeric_limits<qreal>::infinity() << false << 24.0 << 16.0 << 88.0;
    }
    void layoutByWidth()
    {
        QFETCH(qreal, width);
        QFETCH(bool, compact);
        QFETCH(qreal, gutter);
        QFETCH(qreal, clearance);
        QFETCH(qreal, clearanceWithFab);
        QCOMPARE(KestruneTokens::isCompact(width), compact);
        QCOMPARE(KestruneTokens::pageGutter(width), gutter);
        QCOMPARE(KestruneTokens::listBottomClearance(width), clearance);
        QCOMPARE(KestruneTokens::listBottomClearance(width, true), clearanceWithFab);
        // Without a given top, the gutter applies to all four edges.
        const KestruneEdgeInsets padding = KestruneTokens::pagePadding(width);
        QCOMPARE(padding, (KestruneEdgeInsets{gutter, gutter, gutter, gutter}));
    }

    void pagePaddingTakesTheGivenTop()
    {
        QCOMPARE(KestruneTokens::pagePadding(1024, 8.0), (KestruneEdgeInsets{24, 8, 24, 24}));
        // A top of 0 counts as given: it is kept and not replaced by the gutter of 16.
        QCOMPARE(KestruneTokens::pagePadding(400, 0.0), (KestruneEdgeInsets{16, 0, 16, 16}));
    }

    void severityColor_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QColor>("expected");
        // Must equal the fallback that severityColor() passes below, since the rows expecting it
        // show that the caller's colour comes back.
        const QColor outline = QColor::fromRgba(0xFF707070);
        QTest::newRow("critical") << "critical" << QColor::fromRgba(0xFFE53935);
        QTest::newRow("high") << "high" << QColor::fromRgba(0xFFFB8C00);
        QTest::newRow("medium") << "medium" << QColor::fromRgba(0xFFFDD835);
        QTest::newRow("low") << "low" << QColor::fromRgba(0xFF42A5F5);
        // Matching is exact: another case, a leading space, an unlisted word or an empty string
        // all give the fallback.
        QTest::newRow("capitalised word") << "Critical" << outline;
        QTest::newRow("upper case") << "HIGH" << outline;
        QTest::newRow("padded") << " low" << outline;
        QTest::newRow("informational") << "informational" << outline;
        QTest::newRow("empty") << "" << outline;
    }
    void severityColor()
    {
        QFETCH(QString, severity);
        QFETCH(QColor, expected);
        QCOMPARE(KestruneTokens::severityColor(severity, QColor::fromRgba(0xFF707070)), expected);
    }

    void qrCodeSideIsClamped_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("side");
        QTest::newRow("small window keeps 260") << 320.0 << 480.0 << 260.0;
        QTest::newRow("large window stops at 420") << 2560.0 << 1440.0 << 420.0;
        // 330 is 0.55 of the shorter side, 600. By the same share a side of 320 would give 176,
        // raised to 260, and 1440 would give 792, cut to 420.
        QTest::newRow("shorter side decides") << 1200.0 << 600.0 << 330.0;
    }
    void qrCodeSideIsClamped()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(qreal, side);
        QCOMPARE(KestruneTokens::qrCodeSide(width, height), side);
    }

    // Status hues (orange, green) drawn straight on the page: 4.5:1 over each of its colours
    // in either theme, the hue kept.
    void readableOnThePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("tone");
        // Makes six rows, three tones in each theme. The theme is part of the row name, so a
        // failure tells which one it was.
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s orange", theme) << dark << QColor::fromRgba(0xFFFB8C00);
            QTest::addRow("%s green", theme) << dark << QColor::fromRgba(0xFF43A047);
            QTest::addRow("%s error", theme) << dark << QColor::fromRgba(0xFFBA1A1A);
        }
    }
    void readableOnThePage()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, tone);
        KestruneTheme *theme = KestruneTheme::instance();
        const KestruneThemeData before = theme->current();
        // readableOnPage() gets no theme as an argument and adapts the tone to the active one, so
        // the switch has to come first.
        theme->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
        const QColor readable = KestruneTokens::readableOnPage(tone);
        // Text may lie over any part of the page, so the plain background and each stop of the
        // gradient are collected while this theme is active.
        QList<QColor> backgrounds{theme->current().pageBackground};
        for (const QGradientStop &stop : theme->kestruneColors().backgroundGradient.stops)
            backgrounds << stop.second;
        // Restored before the checks, because a failing QVERIFY2 returns at once and would leave
        // the switched theme to later tests.
        theme->setCurrent(before);
        for (const QColor &background : std::as_const(backgrounds))
            QVERIFY2(KestruneTokens::contrastRatio(readable, background) >= 4.5,
                     qPrintable(readable.name() + " on " + background.name()));
        // Contrast alone could be met by plain black or white. Those have no hue, which QColor
        // reports as -1, far from the orange's 33 or so.
        QVERIFY(std::abs(readable.toHsl().hslHue() - tone.toHsl().hslHue()) <= 2);
    }

    // The same rules as QML sees them, the outline following the active theme.
    void fromQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // "Critical" with its capital is no known severity, so that property shows the default
        // fallback. "tracked" reads the outline inside its own binding, which makes it depend on
        // the theme.
        component.setData(R"(
            import QtQuick
            import Kestrune.Shared
            QtObject {
                property bool nanCompact: KestruneTokens.isCompact(NaN)
                property bool narrowCompact: KestruneTokens.isCompact(599.5)
                property real paddingTop: KestruneTokens.pagePadding(1000, 8).top
                property real paddingLeft: KestruneTokens.pagePadding(1000).left
                property real fab: KestruneTokens.listBottomClearance(300, true)
                property color critical: KestruneTokens.severityColor("Critical")
                property color tracked: KestruneTokens.severityColor("x", KestruneTheme.colorScheme.outline)
            })",
                          QUrl());
        // create() returns null when the text does not compile, and errorString() then holds the
        // reason. The object is declared after the engine, so it is destroyed first.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("nanCompact").toBool(), false);
        QCOMPARE(object->property("narrowCompact").toBool(), true);
        QCOMPARE(object->property("paddingTop").toReal(), 8.0);
        QCOMPARE(object->property("paddingLeft").toReal(), 24.0);
        QCOMPARE(object->property("fab").toReal(), 96.0);
        KestruneTheme *theme = KestruneTheme::instance();
        const KestruneThemeData before = theme->current();
        // Called without a fallback, severityColor() uses the active theme's outline.
        QCOMPARE(object->property("critical").value<QColor>(), theme->colorScheme().outline);

        // Switches to the opposite brightness, whichever was active. The binding must have
        // followed by the next line, with no event loop run in between.
        theme->setCurrent(before.dark ? KestruneTheme::light() : KestruneTheme::dark());
        QCOMPARE(object->property("tracked").value<QColor>(), theme->colorScheme().outline);
        // If both themes had the same outline, the check above would pass without any update.
        QVERIFY(theme->colorScheme().outline != before.colorScheme.outline);
        theme->setCurrent(before);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
KESTRUNE_TEST(TestKestruneTokens)
#include "tst_kestrune_tokens.moc"
