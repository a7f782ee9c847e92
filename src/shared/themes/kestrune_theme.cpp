#include "kestrune_theme.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QResource>
#include <QStandardPaths>

namespace kestrune {

namespace {

const QColor kSeed = QColor::fromRgba(0xFF3FD0C9);
const QColor kSecondary = QColor::fromRgba(0xFF5B8DEF);

QColor black(qreal opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor white(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QFont style(int pixelSize, int weight, qreal letterSpacing)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace

KestruneTextTheme KestruneTextTheme::material()
{
    KestruneTextTheme t;
    t.displayLarge = style(57, 400, -0.25);
    t.displayMedium = style(45, 400, 0);
    t.displaySmall = style(36, 400, 0);
    t.headlineLarge = style(32, 400, 0);
    t.headlineMedium = style(28, 400, 0);
    t.headlineSmall = style(24, 400, 0);
    t.titleLarge = style(22, 400, 0);
    t.titleMedium = style(16, 500, 0.15);
    t.titleSmall = style(14, 500, 0.1);
    t.bodyLarge = style(16, 400, 0.5);
    t.bodyMedium = style(14, 400, 0.25);
    t.bodySmall = style(12, 400, 0.4);
    t.labelLarge = style(14, 500, 0.1);
    t.labelMedium = style(12, 500, 0.5);
    t.labelSmall = style(11, 500, 0.5);
    return t;
}

KestruneColors KestruneThemeData::kestruneColors() const
{
    if (extension)
        return *extension;
    return colorScheme.dark ? KestruneColors::dark() : KestruneColors::light();
}

KestruneThemeData KestruneTheme::light()
{
    const QColor primary = QColor::fromRgba(0xFF2BA89F);
    KestruneThemeData t;
    t.dark = false;
    t.colorScheme = KestruneColorScheme::fromSeed(
        kSeed, false, {primary, kSecondary, QColor::fromRgba(0xFFF5F7FA)});
    t.textTheme = KestruneTextTheme::material();
    t.pageBackground = QColor::fromRgba(0xFFEEF2F6);
    t.railBackground = Qt::transparent;
    t.railSelectedColor = primary;
    t.railUnselectedColor = black(0.45);
    t.railIndicatorColor = withOpacity(kSeed, 0.20);
    t.bottomBarBackground = QColor::fromRgba(0xFFE0E7EE);
    t.bottomBarElevation = 8;
    t.bottomBarShadowColor = black(0.12);
    t.bottomBarSurfaceTint = Qt::transparent;
    t.bottomBarIndicatorColor = withOpacity(kSeed, 0.20);
    t.bottomBarSelectedColor = primary;
    t.bottomBarUnselectedColor = black(0.58);
    t.cardColor = Qt::white;
    t.cardElevation = 2;
    t.cardShadowColor = black(0.10);
    t.cardSurfaceTint = Qt::transparent;
    t.cardBorderColor = black(0.06);
    t.dividerColor = QColor::fromRgba(0x12000000);
    t.extension = KestruneColors::light();
    return t;
}

KestruneThemeData KestruneTheme::dark()
{
    KestruneThemeData t;
    t.dark = true;
    t.colorScheme = KestruneColorScheme::fromSeed(
        kSeed, true, {kSeed, kSecondary, QColor::fromRgba(0xFF121A24)});
    t.textTheme = KestruneTextTheme::material();
    t.pageBackground = QColor::fromRgba(0xFF0B1118);
    t.railBackground = Qt::transparent;
    t.railSelectedColor = kSeed;
    t.railUnselectedColor = white(0.55);
    t.railIndicatorColor = withOpacity(kSeed, 0.18);
    t.bottomBarBackground = QColor::fromRgba(0xFF0E141D);
    t.bottomBarElevation = 8;
    t.bottomBarShadowColor = black(0.35);
    t.bottomBarSurfaceTint = Qt::transparent;
    t.bottomBarIndicatorColor = withOpacity(kSeed, 0.18);
    t.bottomBarSelectedColor = kSeed;
    t.bottomBarUnselectedColor = white(0.62);
    t.cardColor = QColor::fromRgba(0xFF151F2B);
    t.cardElevation = 3;
    t.cardShadowColor = black(0.35);
    t.cardSurfaceTint = Qt::transparent;
    t.cardBorderColor = white(0.08);
    t.dividerColor = QColor::fromRgba(0x14FFFFFF);
    t.extension = KestruneColors::dark();
    return t;
}

KestruneTheme::KestruneTheme()
    : m_current(light())
{}

KestruneTheme *KestruneTheme::instance()
{
    static KestruneTheme *theme = new KestruneTheme;
    return theme;
}

namespace {

// Debian packages the filled Material Icons as TrueType, WOFF and WOFF2 under one name, and
// fontconfig may hand Qt the WOFF2, whose Brotli decode at the first icon slowed the start:
// the TrueType file, registered as an application font, takes its place.
void preferTrueTypeFilledIcons()
{
    const QString path = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    if (!path.isEmpty())
        QFontDatabase::addApplicationFont(path);
}

} // namespace

QString KestruneTheme::registerFonts()
{
    // The outlined Material Symbols ship with the module, as TrueType (the build converts the
    // WOFF2). Registered once per process, by the first caller (before the first icon is
    // drawn, as every icon resolves its family here first); the family is read from the file
    // (its name carries the optical size).
    static const QString family = [] {
        preferTrueTypeFilledIcons();
        // Stored uncompressed, so the font is read in place rather than copied.
        const QResource font(
            QStringLiteral(":/qt/qml/Kestrune/Shared/assets/fonts/material-symbols-outlined.ttf"));
        const QByteArray data =
            font.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()),
                                          int(font.size()))
                : font.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qWarning("Kestrune: the outlined icon font could not be loaded");
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

QString KestruneTheme::outlinedIconFamily()
{
    return registerFonts();
}

KestruneTheme *KestruneTheme::create(QQmlEngine *, QJSEngine *)
{
    // The icon fonts are registered by the first icon (every icon asks for the outlined
    // family), not here: a first screen without icons need not scan two icon fonts.
    KestruneTheme *theme = instance();
    // Shared by every engine: no engine may delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void KestruneTheme::setCurrent(const KestruneThemeData &theme)
{
    if (theme == m_current)
        return;
    m_current = theme;
    Q_EMIT currentChanged();
}

} // namespace kestrune
