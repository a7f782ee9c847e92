/*
 * Builds a complete set of colour roles from one seed colour. Only the seed's hue is kept: it
 * feeds five tonal palettes of fixed chroma, while a sixth, for errors, comes from a fixed
 * reference colour. Each generated role is then a palette read at a tone chosen by the dark flag.
 * The overrides are laid over the generated roles at the end, and the surface tint is taken after
 * them.
 */
#include "kestrune_color_scheme.h"

#include "kestrune_tonal_palette.h"

namespace kestrune {

namespace {

// Chroma of each palette in L*C*h units, chosen to look like Material 3's "tonal spot"
// scheme (chroma 36, 16, 24, 6 and 8 in its own colour model).
constexpr double kPrimaryChroma = 26;
constexpr double kSecondaryChroma = 12;
constexpr double kTertiaryChroma = 17;
// Added to the seed's hue: a seed at hue 180 gives a tertiary palette at 240. The sum is passed on
// without wrapping here.
constexpr double kTertiaryHueShift = 60;
constexpr double kNeutralChroma = 4;
constexpr double kNeutralVariantChroma = 6;
// Material's baseline error colour, tone 40 of the error palette.
const QColor kErrorReference{0xB3, 0x26, 0x1E};

} // namespace

KestruneColorScheme KestruneColorScheme::fromSeed(const QColor &seed, bool dark,
                                                  const Overrides &overrides)
{
    const double hue = KestruneTonalPalette::hueOf(seed);
    const KestruneTonalPalette primary(hue, kPrimaryChroma);
    const KestruneTonalPalette secondary(hue, kSecondaryChroma);
    const KestruneTonalPalette tertiary(hue + kTertiaryHueShift, kTertiaryChroma);
    const KestruneTonalPalette neutral(hue, kNeutralChroma);
    const KestruneTonalPalette neutralVariant(hue, kNeutralVariantChroma);
    // Independent of the seed, so errors keep the same colours in every scheme.
    const KestruneTonalPalette error = KestruneTonalPalette::fromColor(
        kErrorReference, KestruneTonalPalette::chromaOf(kErrorReference));

    // Light and dark tones of the accent roles: role, on-role, container, on-container.
    const double accent = dark ? 80 : 40;
    // The tones of a role and its on-role lie at least 60 apart (40 and 100, 80 and 20, 90 and 10,
    // 30 and 90), which keeps text readable. Moving one side means checking the other.
    const double onAccent = dark ? 20 : 100;
    const double container = dark ? 30 : 90;
    const double onContainer = dark ? 90 : 10;

    KestruneColorScheme s;
    s.dark = dark;
    s.primary = primary.tone(accent);
    s.onPrimary = primary.tone(onAccent);
    s.primaryContainer = primary.tone(container);
    s.onPrimaryContainer = primary.tone(onContainer);
    s.secondary = secondary.tone(accent);
    s.onSecondary = secondary.tone(onAccent);
    s.secondaryContainer = secondary.tone(container);
    s.onSecondaryContainer = secondary.tone(onContainer);
    s.tertiary = tertiary.tone(accent);
    s.onTertiary = tertiary.tone(onAccent);
    s.tertiaryContainer = tertiary.tone(container);
    s.onTertiaryContainer = tertiary.tone(onContainer);
    s.error = error.tone(accent);
    s.onError = error.tone(onAccent);
    s.errorContainer = error.tone(container);
    s.onErrorContainer = error.tone(onContainer);
    s.surface = neutral.tone(dark ? 6 : 98);
    s.onSurface = neutral.tone(dark ? 90 : 10);
    s.surfaceVariant = neutralVariant.tone(dark ? 30 : 90);
    s.onSurfaceVariant = neutralVariant.tone(dark ? 80 : 30);
    // The container steps run in opposite directions: 100, 96, 94, 92, 90 grow darker in light
    // mode, 4, 10, 12, 17, 22 grow lighter in dark mode.
    s.surfaceContainerLowest = neutral.tone(dark ? 4 : 100);
    s.surfaceContainerLow = neutral.tone(dark ? 10 : 96);
    s.surfaceContainer = neutral.tone(dark ? 12 : 94);
    s.surfaceContainerHigh = neutral.tone(dark ? 17 : 92);
    s.surfaceContainerHighest = neutral.tone(dark ? 22 : 90);
    s.outline = neutralVariant.tone(dark ? 60 : 50);
    s.outlineVariant = neutralVariant.tone(dark ? 30 : 80);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    s.inverseSurface = neutral.tone(dark ? 90 : 20);
    s.onInverseSurface = neutral.tone(dark ? 20 : 95);
    // The accent tone of the opposite brightness, because this colour is drawn on the inverse
    // surface.
    s.inversePrimary = primary.tone(dark ? 40 : 80);

    // An override replaces just its own role. The matching on-role and container keep their
    // generated tones, so the given colour has to contrast with those.
    if (overrides.primary)
        s.primary = *overrides.primary;
    if (overrides.secondary)
        s.secondary = *overrides.secondary;
    if (overrides.surface)
        s.surface = *overrides.surface;
    // Must follow the overrides, or the tint would keep the generated primary.
    s.surfaceTint = s.primary;
    return s;
}

} // namespace kestrune
