/*
 * Defines a plain value that holds the colour roles, read as public fields from C++ and as
 * properties from QML. fromSeed fills every role, while a default-constructed scheme holds invalid
 * colours. The value cannot announce changes itself, so its holder replaces it whole and signals
 * that, as KestruneTheme does. A new role needs a field, a property and an assignment in fromSeed.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// The colour roles of a Material Design 3 colour scheme.
class KestruneColorScheme
{
    // A gadget has no signals, hence no NOTIFY below. Bindings update through the notifying
    // property of the object that holds the scheme.
    Q_GADGET
    QML_VALUE_TYPE(kestruneColorScheme)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary)
    Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER surfaceContainerLowest)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(QColor scrim MEMBER scrim)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface)
    Q_PROPERTY(QColor onInverseSurface MEMBER onInverseSurface)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary)
    Q_PROPERTY(QColor surfaceTint MEMBER surfaceTint)

public:
    /// Roles that replace the generated ones.
    struct Overrides
    {
        // The order of these fields matters: KestruneTheme fills them by position, and as all
        // three have the same type, a swap would still compile and exchange the colours. An empty
        // optional keeps the generated role, but an optional holding an invalid QColor still
        // replaces it.
        std::optional<QColor> primary;
        std::optional<QColor> secondary;
        std::optional<QColor> surface;
    };

    /// A scheme generated from a seed colour, light or dark, with the given roles replaced.
    static KestruneColorScheme fromSeed(const QColor &seed, bool dark, const Overrides &overrides);

    // Copied from the argument of fromSeed, not worked out from the colours.
    // KestruneThemeData::kestruneColors picks its fallback set by it.
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    // When overridden, the surface containers below do not follow, as they stay on the neutral
    // palette of the seed.
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    // Equals primary after fromSeed, overrides included. Changing primary later does not update
    // it.
    QColor surfaceTint;

    // Compares every field, so a new one is covered by itself. KestruneTheme::setCurrent relies on
    // this through the theme data to skip a change that alters nothing. QColor equality also
    // compares the colour model, so the same red in HSV and in RGB counts as different.
    bool operator==(const KestruneColorScheme &) const = default;
};

} // namespace kestrune
