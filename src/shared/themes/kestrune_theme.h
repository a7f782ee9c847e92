#pragma once

#include "shared/themes/kestrune_color_scheme.h"
#include "shared/themes/kestrune_colors.h"

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

/// The Material Design 3 text styles the building blocks use, in Roboto.
class KestruneTextTheme
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneTextTheme)
    Q_PROPERTY(QFont displayLarge MEMBER displayLarge)
    Q_PROPERTY(QFont displayMedium MEMBER displayMedium)
    Q_PROPERTY(QFont displaySmall MEMBER displaySmall)
    Q_PROPERTY(QFont headlineLarge MEMBER headlineLarge)
    Q_PROPERTY(QFont headlineMedium MEMBER headlineMedium)
    Q_PROPERTY(QFont headlineSmall MEMBER headlineSmall)
    Q_PROPERTY(QFont titleLarge MEMBER titleLarge)
    Q_PROPERTY(QFont titleMedium MEMBER titleMedium)
    Q_PROPERTY(QFont titleSmall MEMBER titleSmall)
    Q_PROPERTY(QFont bodyLarge MEMBER bodyLarge)
    Q_PROPERTY(QFont bodyMedium MEMBER bodyMedium)
    Q_PROPERTY(QFont bodySmall MEMBER bodySmall)
    Q_PROPERTY(QFont labelLarge MEMBER labelLarge)
    Q_PROPERTY(QFont labelMedium MEMBER labelMedium)
    Q_PROPERTY(QFont labelSmall MEMBER labelSmall)

public:
    static KestruneTextTheme material();

    QFont displayLarge;
    QFont displayMedium;
    QFont displaySmall;
    QFont headlineLarge;
    QFont headlineMedium;
    QFont headlineSmall;
    QFont titleLarge;
    QFont titleMedium;
    QFont titleSmall;
    QFont bodyLarge;
    QFont bodyMedium;
    QFont bodySmall;
    QFont labelLarge;
    QFont labelMedium;
    QFont labelSmall;

    bool operator==(const KestruneTextTheme &) const = default;
};

/// Complete theme data: colour scheme, text styles, the styles of rail, bottom bar, cards and
/// dividers, and the KestruneColors extension. Transparent surface tints mean "none".
class KestruneThemeData
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneThemeData)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(kestrune::KestruneColorScheme colorScheme MEMBER colorScheme)
    Q_PROPERTY(kestrune::KestruneTextTheme textTheme MEMBER textTheme)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
    Q_PROPERTY(QColor railBackground MEMBER railBackground)
    Q_PROPERTY(QColor railSelectedColor MEMBER railSelectedColor)
    Q_PROPERTY(int railSelectedLabelWeight MEMBER railSelectedLabelWeight)
    Q_PROPERTY(QColor railUnselectedColor MEMBER railUnselectedColor)
    Q_PROPERTY(QColor railIndicatorColor MEMBER railIndicatorColor)
    Q_PROPERTY(QColor bottomBarBackground MEMBER bottomBarBackground)
    Q_PROPERTY(qreal bottomBarElevation MEMBER bottomBarElevation)
    Q_PROPERTY(QColor bottomBarShadowColor MEMBER bottomBarShadowColor)
    Q_PROPERTY(QColor bottomBarSurfaceTint MEMBER bottomBarSurfaceTint)
    Q_PROPERTY(QColor bottomBarIndicatorColor MEMBER bottomBarIndicatorColor)
    Q_PROPERTY(QColor bottomBarSelectedColor MEMBER bottomBarSelectedColor)
    Q_PROPERTY(int bottomBarSelectedLabelWeight MEMBER bottomBarSelectedLabelWeight)
    Q_PROPERTY(QColor bottomBarUnselectedColor MEMBER bottomBarUnselectedColor)
    Q_PROPERTY(int bottomBarUnselectedLabelWeight MEMBER bottomBarUnselectedLabelWeight)
    Q_PROPERTY(QColor cardColor MEMBER cardColor)
    Q_PROPERTY(qreal cardElevation MEMBER cardElevation)
    Q_PROPERTY(QColor cardShadowColor MEMBER cardShadowColor)
    Q_PROPERTY(QColor cardSurfaceTint MEMBER cardSurfaceTint)
    Q_PROPERTY(qreal cardRadius MEMBER cardRadius)
    Q_PROPERTY(QColor cardBorderColor MEMBER cardBorderColor)
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor)
    Q_PROPERTY(qreal dividerThickness MEMBER dividerThickness)
    Q_PROPERTY(qreal dividerSpace MEMBER dividerSpace)
    Q_PROPERTY(bool hasKestruneColors READ hasKestruneColors)
    Q_PROPERTY(kestrune::KestruneColors kestruneColors READ kestruneColors)

public:
    bool dark = false;
    KestruneColorScheme colorScheme;
    KestruneTextTheme textTheme;
    QColor pageBackground;
    QColor railBackground;
    QColor railSelectedColor;
    int railSelectedLabelWeight = 600;
    QColor railUnselectedColor;
    QColor railIndicatorColor;
    QColor bottomBarBackground;
    qreal bottomBarElevation = 0;
    QColor bottomBarShadowColor;
    QColor bottomBarSurfaceTint;
    QColor bottomBarIndicatorColor;
    QColor bottomBarSelectedColor;
    int bottomBarSelectedLabelWeight = 600;
    QColor bottomBarUnselectedColor;
    int bottomBarUnselectedLabelWeight = 400;
    QColor cardColor;
    qreal cardElevation = 0;
    QColor cardShadowColor;
    QColor cardSurfaceTint;
    qreal cardRadius = 12;
    QColor cardBorderColor;
    QColor dividerColor;
    qreal dividerThickness = 1;
    qreal dividerSpace = 1;
    /// The extension; absent on theme data built without it.
    std::optional<KestruneColors> extension;

    bool hasKestruneColors() const { return extension.has_value(); }
    /// The extension, or the built-in set matching the scheme's brightness when absent.
    KestruneColors kestruneColors() const;

    bool operator==(const KestruneThemeData &) const = default;
};

/// The console's light and dark themes and the one active theme of the process, which the
/// application root installs and every building block reads.
class KestruneTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kestrune::KestruneThemeData light READ light CONSTANT)
    Q_PROPERTY(kestrune::KestruneThemeData dark READ dark CONSTANT)
    Q_PROPERTY(
        kestrune::KestruneThemeData current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY currentChanged)
    Q_PROPERTY(kestrune::KestruneColorScheme colorScheme READ colorScheme NOTIFY currentChanged)
    Q_PROPERTY(kestrune::KestruneTextTheme textTheme READ textTheme NOTIFY currentChanged)
    Q_PROPERTY(kestrune::KestruneColors kestruneColors READ kestruneColors NOTIFY currentChanged)
    /// The families of the filled and the outlined icon fonts (loaded when this is created).
    Q_PROPERTY(QString filledIconFamily READ filledIconFamily CONSTANT)
    Q_PROPERTY(QString outlinedIconFamily READ outlinedIconFamily CONSTANT)

public:
    /// Built fresh on each call.
    static KestruneThemeData light();
    static KestruneThemeData dark();

    /// The process-wide instance; every QML engine shares it.
    static KestruneTheme *instance();
    static KestruneTheme *create(QQmlEngine *, QJSEngine *);
    /// Loads the outlined icon font once and returns its family; QML does it on first use.
    static QString registerFonts();
    static QString filledIconFamily() { return QStringLiteral("Material Icons"); }
    static QString outlinedIconFamily();

    KestruneThemeData current() const { return m_current; }
    void setCurrent(const KestruneThemeData &theme);
    bool isDark() const { return m_current.dark; }
    KestruneColorScheme colorScheme() const { return m_current.colorScheme; }
    KestruneTextTheme textTheme() const { return m_current.textTheme; }
    /// The KestruneColors of the active theme.
    KestruneColors kestruneColors() const { return m_current.kestruneColors(); }

Q_SIGNALS:
    void currentChanged();

private:
    KestruneTheme();
    KestruneThemeData m_current;
};

} // namespace kestrune
