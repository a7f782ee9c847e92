#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// Insets on the four sides of a box.
class KestruneEdgeInsets
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneEdgeInsets)
    Q_PROPERTY(qreal left MEMBER left)
    Q_PROPERTY(qreal top MEMBER top)
    Q_PROPERTY(qreal right MEMBER right)
    Q_PROPERTY(qreal bottom MEMBER bottom)

public:
    qreal left = 0;
    qreal top = 0;
    qreal right = 0;
    qreal bottom = 0;

    bool operator==(const KestruneEdgeInsets &) const = default;
};

/// Layout rules every page asks of its window, decided by the window's logical width alone,
/// and the fixed severity colours. From QML pass the window's width (`Window.width`).
class KestruneTokens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal compactBreakpoint READ compactBreakpoint CONSTANT)

public:
    using QObject::QObject;

    static constexpr qreal compactBreakpoint() { return 600; }

    /// Narrower than 600 logical pixels; a width that is not a number is not compact.
    Q_INVOKABLE static bool isCompact(qreal windowWidth);
    /// 16 when compact, 24 otherwise.
    Q_INVOKABLE static qreal pageGutter(qreal windowWidth);
    /// The gutter on the left, right and bottom; the top is top when given, else the gutter.
    static KestruneEdgeInsets pagePadding(qreal windowWidth, std::optional<qreal> top);
    Q_INVOKABLE static kestrune::KestruneEdgeInsets pagePadding(qreal windowWidth);
    Q_INVOKABLE static kestrune::KestruneEdgeInsets pagePadding(qreal windowWidth, qreal top);
    /// Room under the last item of a list: 24 compact, 16 otherwise, plus 72 for the add button.
    Q_INVOKABLE static qreal listBottomClearance(qreal windowWidth, bool includeFab = false);
    /// Side of the QR modal's code: 55 % of the window's shorter side, clamped to 260..420.
    Q_INVOKABLE static qreal qrCodeSide(qreal windowWidth, qreal windowHeight);
    /// The fixed colour of "critical", "high", "medium" and "low", matched exactly and
    /// case-sensitively; any other word gives outline.
    Q_INVOKABLE static QColor severityColor(const QString &severity, const QColor &outline);
    /// As above with the outline colour of the active theme. Bindings that must follow theme
    /// changes pass KestruneTheme.colorScheme.outline explicitly.
    Q_INVOKABLE static QColor severityColor(const QString &severity);

    /// WCAG 2 contrast ratio of two opaque colours (1 to 21).
    Q_INVOKABLE static qreal contrastRatio(const QColor &a, const QColor &b);
    /// `tone` at `alpha` over the opaque `base`, as one opaque colour.
    Q_INVOKABLE static QColor tintOver(const QColor &tone, qreal alpha, const QColor &base);
    /// `tone` made darker (on a light background) or lighter (on a dark one) in steps of its
    /// own lightness, hue and saturation kept, until it reaches 4.5:1 on `background`.
    Q_INVOKABLE static QColor readableOn(const QColor &tone, const QColor &background);
    /// As readableOn, over every colour of the active theme's page background (its gradient
    /// and plain colour). Bindings that must follow theme changes read KestruneTheme.isDark.
    Q_INVOKABLE static QColor readableOnPage(const QColor &tone);
};

} // namespace kestrune
