/*
 * Checks colour interpolation, the light and dark colour sets, the generated tonal roles and the
 * change signal of the active theme. Values the themes list outright are compared exactly, while
 * blended colours go through near(), since rounding may move a channel by one. A test with a table
 * takes its rows from the slot of the same name ending in _data. Most work is on copies from
 * light() and dark(); the last test changes the shared KestruneTheme instance and puts the earlier
 * theme back.
 */
#include "shared/themes/kestrune_colors.h"
#include "shared/themes/kestrune_theme.h"
#include "shared/themes/kestrune_tonal_palette.h"
#include "test_main.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QSignalSpy>

#include <cmath>

using namespace kestrune;

namespace {

// Compares the 8-bit channels one by one, alpha included. The default tolerance absorbs rounding:
// halfway from 0 to 255 is 127.5, so both 127 and 128 match an expected 128.
bool near(const QColor &a, const QColor &b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Failure text for near(), which by itself would report just a false condition. HexArgb keeps the
// alpha visible, as in "#13808080 vs #14808080".
QByteArray describe(const QColor &a, const QColor &b)
{
    return (a.name(QColor::HexArgb) + QStringLiteral(" vs ") + b.name(QColor::HexArgb)).toUtf8();
}

} // namespace

class TestKestruneTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The bundled outlined symbols load from the TrueType form the build makes, and have the
    // glyph of an icon name (a ligature): a missing or broken conversion would fall back to the
    // filled font in silence.
    void outlinedIconFontLoads()
    {
        const QString family = KestruneTheme::outlinedIconFamily();
        // A prefix is enough here, because the loaded family name may carry a suffix; the filled
        // font's name would not match.
        QVERIFY2(family.startsWith(QStringLiteral("Material Symbols Outlined")),
                 qPrintable(family));
        QFont font(family);
        font.setPixelSize(24);
        // QFontInfo reports the font really matched, so a silent substitution by the font system
        // shows up as a different family.
        QCOMPARE(QFontInfo(font).family(), family);
        // As a ligature the name is one glyph about as wide as the 24 pixel font size. Drawn as
        // eight separate letters it would run well past 30.
        QVERIFY(QFontMetrics(font).horizontalAdvance(QStringLiteral("settings")) <= 30);
    }

    void lerpColor_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<qreal>("t");
        QTest::addColumn<QColor>("expected");
        const QColor black = QColor::fromRgba(0xFF000000);
        const QColor white = QColor::fromRgba(0xFFFFFFFF);
        QTest::newRow("start") << black << white << 0.0 << black;
        QTest::newRow("end") << black << white << 1.0 << white;
        QTest::newRow("middle") << black << white << 0.5 << QColor(128, 128, 128);
        // Alpha is blended like the other channels: 0x12 and 0x14 meet at 0x13. The colour is not
        // weighted by alpha, which would give about 134 per channel instead of 128 and miss the
        // tolerance.
        QTest::newRow("alpha too") << QColor::fromRgba(0x12000000) << QColor::fromRgba(0x14FFFFFF)
                                   << 0.5 << QColor::fromRgba(0x13808080);
        // With t = 2 the result must be b itself. Carried on without a clamp, alpha would reach
        // 128 + 2 * 127 = 382, outside a channel's range.
        QTest::newRow("past the end is clamped")
            << QColor::fromRgba(0x80FF0000) << QColor::fromRgba(0xFFFFFF00) << 2.0
            << QColor::fromRgba(0xFFFFFF00);
    }
    void lerpColor()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(qreal, t);
        QFETCH(QColor, expected);
        // The namespace is spelled out because the plain name would find this test slot, which
        // takes no arguments, before the free function.
        const QColor result = kestrune::lerpColor(a, b, t);
        QVERIFY2(near(result, expected), describe(result, expected));
    }

    // Positions before 0 and after 1 take the end colours, and a position on a stop takes that
    // stop's colour, so these three compare exactly.
    void gradientSamplesBetweenStops()
    {
        const KestruneLinearGradient g = KestruneColors::light().backgroundGradient;
        QCOMPARE(g.colorAt(-1), QColor::fromRgba(0xFFF2FAF9));
        QCOMPARE(g.colorAt(0.5), QColor::fromRgba(0xFFEEF2F6));
        QCOMPARE(g.colorAt(2), QColor::fromRgba(0xFFE6ECF2));
        // 0.25 lies halfway between the stops at 0 and 0.5, so the local fraction is 0.25 / 0.5 =
        // 0.5. Blue averages 0xF9 and 0xF6 to 247.5, which is why near() is used.
        const QColor quarter = g.colorAt(0.25);
        const QColor expected =
            kestrune::lerpColor(QColor::fromRgba(0xFFF2FAF9), QColor::fromRgba(0xFFEEF2F6), 0.5);
        QVERIFY2(near(quarter, expected), describe(quarter, expected));
    }

    // Theme changes animate through lerp: its ends are the two sets and every stop of either
    // set is kept.
    void colorsLerpBetweenLightAndDark()
    {
        const KestruneColors light = KestruneColors::light();
        const KestruneColors dark = KestruneColors::dark();
        // Samples on the stops and between them. A blend may hold more stops than either set, so
        // the ends are compared by the colour drawn rather than by their stop lists.
        for (qreal p : {0.0, 0.3, 0.5, 0.55, 0.8, 1.0}) {
            QVERIFY(near(light.lerp(dark, 0).backgroundGradient.colorAt(p),
                         light.backgroundGradient.colorAt(p)));
            QVERIFY(near(light.lerp(dark, 1).backgroundGradient.colorAt(p),
                         dark.backgroundGradient.colorAt(p)));
        }
        const KestruneColors half = light.lerp(dark, 0.5);
        QList<qreal> positions;
        for (const auto &stop : half.backgroundGradient.stops)
            positions.append(stop.first);
        // The positions of both sets are merged in rising order without repeats. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(positions, (QList<qreal>{0.0, 0.5, 0.55, 1.0}));
        // Red shows the blend at the first stop: 0xF2 is 242 and 0x10 is 16, so halfway is 129.
        QVERIFY(near(
            half.backgroundGradient.colorAt(0),
            kestrune::lerpColor(QColor::fromRgba(0xFFF2FAF9), QColor::fromRgba(0xFF101D28), 0.5)));
        QVERIFY(near(half.dividerColor, kestrune::lerpColor(QColor::fromRgba(0x12000000),
                                                            QColor::fromRgba(0x14FFFFFF), 0.5)));
        // The direction must survive the blend too: the rail gradient runs straight down, from top
        // centre to bottom centre.
        QCOMPARE(half.railGradient.start, QPointF(0.5, 0));
        QCOMPARE(half.railGradient.end, QPointF(0.5, 1));
    }

    // An empty variant or one of another type gives the set back unchanged, whatever t is; the
    // string "dark" is not looked up as a theme name. A variant holding KestruneColors is
    // unwrapped and blended.
    void lerpWithSomethingElseKeepsTheSet()
    {
        const KestruneColors light = KestruneColors::light();
        QCOMPARE(light.lerp(QVariant(), 0.5), light);
        QCOMPARE(light.lerp(QVariant(QStringLiteral("dark")), 0.5), light);
        QCOMPARE(light.lerp(QVariant::fromValue(KestruneColors::dark()), 1.0).dividerColor,
                 QColor::fromRgba(0x14FFFFFF));
    }

    void builtInThemes()
    {
        const KestruneThemeData light = KestruneTheme::light();
        const KestruneThemeData dark = KestruneTheme::dark();
        // Brightness is held both in the theme and in its colour scheme, and the two must agree.
        QVERIFY(!light.dark && !light.colorScheme.dark);
        QVERIFY(dark.dark && dark.colorScheme.dark);
        QCOMPARE(light.colorScheme.primary, QColor::fromRgba(0xFF2BA89F));
        QCOMPARE(dark.colorScheme.primary, QColor::fromRgba(0xFF3FD0C9));
        QCOMPARE(light.colorScheme.secondary, QColor::fromRgba(0xFF5B8DEF));
        QCOMPARE(light.colorScheme.surface, QColor::fromRgba(0xFFF5F7FA));
        QCOMPARE(dark.colorScheme.surface, QColor::fromRgba(0xFF121A24));
        QCOMPARE(light.pageBackground, QColor::fromRgba(0xFFEEF2F6));
        QCOMPARE(dark.pageBackground, QColor::fromRgba(0xFF0B1118));
        QCOMPARE(light.cardColor, QColor(Qt::white));
        QCOMPARE(dark.cardColor, QColor::fromRgba(0xFF151F2B));
        QCOMPARE(light.cardElevation, 2.0);
        QCOMPARE(dark.cardElevation, 3.0);
        QCOMPARE(light.cardRadius, 12.0);
        QCOMPARE(light.railSelectedColor, QColor::fromRgba(0xFF2BA89F));
        // Opacities are stored as 8-bit alpha, hence the rounding: 0.18 * 255 = 45.9 becomes 46,
        // and 0.58 * 255 = 147.9 in the next check becomes 148.
        QCOMPARE(dark.railIndicatorColor.alpha(), qRound(0.18 * 255));
        QCOMPARE(light.bottomBarUnselectedColor.alpha(), qRound(0.58 * 255));
        QCOMPARE(light.dividerColor, QColor::fromRgba(0x12000000));
        QCOMPARE(dark.dividerColor, QColor::fromRgba(0x14FFFFFF));
        QCOMPARE(light.kestruneColors(), KestruneColors::light());
        QCOMPARE(dark.kestruneColors(), KestruneColors::dark());
    }

    void colorsWithoutExtensionFollowBrightness()
    {
        KestruneThemeData dark = KestruneTheme::dark();
        // Resets the extension of a local copy, so the built-in theme stays whole. Without it,
        // kestruneColors() has to choose a set by the theme's brightness.
        dark.extension.reset();
        QVERIFY(!dark.hasKestruneColors());
        QCOMPARE(dark.kestruneColors(), KestruneColors::dark());
        KestruneThemeData light = KestruneTheme::light();
        light.extension.reset();
        QCOMPARE(light.kestruneColors(), KestruneColors::light());
    }

    // The roles the theme does not list come from tonal palettes of the seed.
    void generatedRolesHaveTheirTones()
    {
        const QColor seed = QColor::fromRgba(0xFF3FD0C9);
        const KestruneTonalPalette palette = KestruneTonalPalette::fromColor(seed, 40);
        // Tones run from 0, black, to 100, white, whatever the seed's hue.
        QCOMPARE(palette.tone(100), QColor(Qt::white));
        QCOMPARE(palette.tone(0), QColor(Qt::black));
        // A round trip: the colour made for a tone is measured again and must give that tone back,
        // within a margin for rounding.
        for (double t : {10.0, 30.0, 40.0, 80.0, 90.0})
            QVERIFY2(std::abs(KestruneTonalPalette::toneOf(palette.tone(t)) - t) < 0.6,
                     qPrintable(QString::number(t)));
        const double hue = KestruneTonalPalette::hueOf(seed);
        QVERIFY(std::abs(KestruneTonalPalette::hueOf(palette.tone(50)) - hue) < 2);

        const KestruneColorScheme light = KestruneTheme::light().colorScheme;
        const KestruneColorScheme dark = KestruneTheme::dark().colorScheme;
        auto tone = [](const QColor &c) { return KestruneTonalPalette::toneOf(c); };
        // Containers and the text on them sit at opposite ends of the scale, 90 against 10 in
        // light; the dark container drops to 30.
        QVERIFY(std::abs(tone(light.primaryContainer) - 90) < 1);
        QVERIFY(std::abs(tone(light.onPrimaryContainer) - 10) < 1);
        QVERIFY(std::abs(tone(dark.primaryContainer) - 30) < 1);
        QVERIFY(std::abs(tone(light.outline) - 50) < 1);
        QVERIFY(std::abs(tone(dark.outline) - 60) < 1);
        // The order turns round with brightness: the highest container is lighter than the low one
        // in dark and darker in light.
        QVERIFY(tone(dark.surfaceContainerHighest) > tone(dark.surfaceContainerLow));
        QVERIFY(tone(light.surfaceContainerHighest) < tone(light.surfaceContainerLow));
        QCOMPARE(light.surfaceTint, light.primary);
    }

    void activeThemeNotifiesChanges()
    {
        KestruneTheme *theme = KestruneTheme::instance();
        const KestruneThemeData before = theme->current();
        QSignalSpy changed(theme, &KestruneTheme::currentChanged);
        theme->setCurrent(KestruneTheme::dark());
        theme->setCurrent(KestruneTheme::dark());
        // The second, equal set must not signal. If the theme was dark from the start, the first
        // one changes nothing either, so the count is 0 instead of 1.
        QCOMPARE(changed.size(), before.dark ? 0 : 1);
        QVERIFY(theme->isDark());
        QCOMPARE(theme->kestruneColors(), KestruneColors::dark());
        // The instance is shared by the whole process, so later tests need the earlier theme back.
        theme->setCurrent(before);
    }
};

KESTRUNE_TEST(TestKestruneTheme)
#include "tst_kestrune_theme.moc"
