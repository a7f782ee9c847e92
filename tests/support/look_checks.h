#pragma once

// What a picture of the console is checked for beyond "something was drawn", shared by the
// screenshot tests and the page sweep: nothing of a page drawn outside the page's area, no text
// cut where the layout beside it is free, every icon name has its glyph, pages keep the page
// gutter, badge and pill text reaches 4.5:1 on its fill. And a wait for the window to stand
// still before it is looked at or clicked.

#include "shared/themes/kestrune_icons.h"
#include "shared/themes/kestrune_tokens.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <functional>

namespace kestrune::test::look {

inline QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

/// What of the item can be seen: its box cut by every clipping ancestor.
inline QRectF shownRect(const QQuickItem *item)
{
    QRectF shown = sceneRect(item);
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            shown &= sceneRect(p);
    }
    return shown;
}

inline qreal effectiveOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        opacity *= p->opacity();
    return opacity;
}

inline bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText");
}

inline bool isIcon(const QQuickItem *item)
{
    return isText(item) && item->property("outlined").isValid() &&
           item->property("name").isValid() && item->property("size").isValid();
}

/// Draws something a person sees: text, an image, a filled or bordered rectangle, a video.
inline bool drawsSomething(const QQuickItem *item)
{
    if (!(item->flags() & QQuickItem::ItemHasContents))
        return false;
    if (isText(item))
        return !item->property("text").toString().trimmed().isEmpty();
    if (item->inherits("QQuickRectangle")) {
        const QColor colour = item->property("color").value<QColor>();
        const QObject *border = item->property("border").value<QObject *>();
        const bool bordered = border && border->property("width").toReal() > 0 &&
                              border->property("color").value<QColor>().alpha() > 0;
        return colour.alpha() > 0 || bordered;
    }
    return true;
}

/// Visits the item and every visible, not fully transparent item below it.
inline void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    visit(item);
    for (QQuickItem *child : item->childItems())
        walk(child, visit);
}

inline QString describe(const QQuickItem *item)
{
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        text += QLatin1Char('#') + item->objectName();
    if (isText(item))
        text +=
            QStringLiteral(" \"") + item->property("text").toString().left(40) + QLatin1Char('"');
    const QRectF r = sceneRect(item);
    return text +
           QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The contrast of a text item's colour on what the picture shows at `under`, a point of the
/// scene where nothing but the text's background is drawn; 0 when the point is off the picture.
inline double contrastOver(const QImage &picture, const QQuickItem *text, QPointF under)
{
    const QPoint pixel = (under * picture.devicePixelRatio()).toPoint();
    if (!picture.rect().contains(pixel))
        return 0;
    return contrast(text->property("color").value<QColor>(), picture.pixelColor(pixel));
}

/// Scroll bars sit in the gutter and the floating add button 16 from the edge, as Material
/// places them; shadows and ripples go with the item they belong to.
inline bool keepsNoGutter(const QQuickItem *item)
{
    if (item->inherits("QQuickShaderEffect") || item->inherits("QQuickMaterialRipple"))
        return true;
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (p->inherits("QQuickScrollBar") || p->inherits("QQuickScrollIndicator") ||
            p->objectName() == QLatin1String("fabButton"))
            return true;
    }
    return false;
}

/// The first visible item of that name below `from`.
inline QQuickItem *visibleNamed(QQuickItem *from, const QString &name)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = visibleNamed(child, name))
            return found;
    }
    return nullptr;
}

/// Moves on its own for as long as it is shown (spinners, the scan radar, a blinking cursor,
/// video): left out when the window is compared with itself.
inline bool movesForever(const QQuickItem *item)
{
    const QLatin1String type(item->metaObject()->className());
    if (type.startsWith(QLatin1String("KestruneLinearProgress")) ||
        type.startsWith(QLatin1String("KestruneCircularProgress")))
        return item->property("indeterminate").toBool() && item->property("running").toBool();
    return type.startsWith(QLatin1String("RadarScanLoader")) ||
           type.startsWith(QLatin1String("KestruneCameraVideoHost")) ||
           item->inherits("QQuickVideoOutput") || item->inherits("QQuickAnimatedImage") ||
           (item->inherits("QQuickTextInput") && item->hasActiveFocus()) ||
           (item->inherits("QQuickTextEdit") && item->hasActiveFocus());
}

/// Still loading something it will show: an image, a loader's item, a page being pushed.
inline bool stillLoading(const QQuickItem *item)
{
    const QVariant status = item->property("status");
    if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader")) &&
        status.toInt() == 2 /* Loading */)
        return true;
    return item->inherits("QQuickStackView") && item->property("busy").toBool();
}

/// The window's picture with what moves forever painted over.
inline QImage stillPicture(QQuickWindow *window, bool *loading)
{
    QList<QRectF> moving;
    *loading = false;
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (movesForever(item))
            moving << shownRect(item);
        *loading = *loading || stillLoading(item);
    });
    QImage image = window->grabWindow();
    const qreal ratio = image.devicePixelRatio();
    QPainter painter(&image);
    for (const QRectF &r : std::as_const(moving))
        painter.fillRect(QRectF(r.topLeft() * ratio, r.size() * ratio).adjusted(-2, -2, 2, 2),
                         Qt::magenta);
    return image;
}

/// Waits until the window's layout is current: no item waits for its polish but those that
/// move forever. A running spinner (its arc is a shape) asks for a polish on every frame, so the
/// window always has an item waiting for one: QQuickTest::qWaitForPolish never sees none and
/// runs out its whole time-out, and a QTRY (which counts its turns, not the time) that looks up
/// items that way each turn waits a hundred times its time-out.
inline bool waitForLayout(QQuickWindow *window, int timeoutMs = 5000)
{
    const auto current = [window] {
        if (!QQuickTest::qIsPolishScheduled(window))
            return true;
        bool waiting = false;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (waiting || movesForever(item))
                return;
            waiting = QQuickTest::qIsPolishScheduled(item);
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(window->contentItem());
        return !waiting;
    };
    return QTest::qWaitFor(current, timeoutMs);
}

/// Waits until the window is shown and has drawn a frame. A grab before the first frame finds
/// the threaded renderer without its graphics context and crashes.
inline bool waitForFrame(QQuickWindow *window, int timeoutMs = 15000)
{
    if (!QTest::qWaitForWindowExposed(window, timeoutMs))
        return false;
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(timeoutMs);
}

/// Waits until the window stands still: laid out, nothing loading, and two pictures taken
/// 100 ms apart alike (what moves forever aside). An eased animation barely moves in its first
/// frames, so pictures one frame apart prove nothing. Gives false when it keeps moving past the
/// time-out.
inline bool waitUntilStill(QQuickWindow *window, int timeoutMs = 15000)
{
    constexpr int quietMs = 100;
    QDeadlineTimer deadline(timeoutMs);
    if (!waitForFrame(window, timeoutMs))
        return false;
    QImage last;
    while (!deadline.hasExpired()) {
        QQuickTest::qWaitForPolish(window, int(std::max<qint64>(1, deadline.remainingTime())));
        bool loading = false;
        QImage now = stillPicture(window, &loading);
        if (!loading && !last.isNull() && now == last)
            return true;
        last = loading ? QImage() : std::move(now);
        QTest::qWait(loading ? 20 : quietMs);
    }
    return false;
}

/// Looks at what `area` draws; each fault found is one line. `gutter` is the page gutter the
/// content keeps at the left and right (0: not a page, no gutter to keep). Items below
/// `alsoInside` (drawn elsewhere in the tree, such as a video layer) must stay in the area too.
inline QStringList faults(QQuickWindow *window, QQuickItem *area, qreal gutter,
                          QQuickItem *alsoInside = nullptr)
{
    QStringList found;
    const QRectF shownWindow(QPointF(0, 0), window->size());
    const QRectF page = sceneRect(area) & shownWindow;

    QList<QQuickItem *> drawn;
    walk(area, [&](QQuickItem *item) {
        if (drawsSomething(item) && effectiveOpacity(item) > 0.01 && !shownRect(item).isEmpty() &&
            shownRect(item).intersects(shownWindow))
            drawn << item;
    });
    QList<QQuickItem *> elsewhere;
    if (alsoInside)
        walk(alsoInside, [&](QQuickItem *item) {
            if (drawsSomething(item) && !shownRect(item).isEmpty() &&
                shownRect(item).intersects(shownWindow))
                elsewhere << item;
        });

    // Nothing drawn outside the page's area.
    for (QQuickItem *item : drawn + elsewhere) {
        if (item->inherits("QQuickShaderEffect"))
            continue;
        const QRectF shown = shownRect(item) & shownWindow;
        if (!page.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown))
            found << QStringLiteral("drawn outside the page: ") + describe(item);
    }

    qreal left = page.right();
    qreal right = page.left();
    for (QQuickItem *item : std::as_const(drawn)) {
        const QRectF shown = shownRect(item);
        // Icon glyphs.
        if (isIcon(item)) {
            const QString name = item->property("name").toString();
            if (!name.isEmpty() &&
                !KestruneIcons::resolve(name, item->property("outlined").toBool()).found)
                found << QStringLiteral("no glyph for the icon \"%1\"").arg(name);
        }
        // Cut text (elided or held to fewer lines) where the row beside it is free.
        if (isText(item) && !isIcon(item) && item->property("truncated").toBool()) {
            const qreal missing = item->implicitWidth() - item->width();
            const QRectF wanted(shown.right(), shown.top(), missing, shown.height());
            bool free = missing > 0 && page.adjusted(0, 0, -gutter, 0).contains(wanted);
            for (QQuickItem *other : std::as_const(drawn)) {
                if (!free)
                    break;
                const QRectF rect = shownRect(other);
                if (other != item && !rect.contains(shown) && rect.intersects(wanted))
                    free = false;
            }
            if (free)
                found << QStringLiteral("text cut with room beside it: ") + describe(item);
        }
        // Badge and pill text on its fill.
        if (isText(item) && item->objectName() == QLatin1String("label")) {
            for (QQuickItem *holder = item->parentItem(); holder;
                 holder = holder == item->parentItem() ? holder->parentItem() : nullptr) {
                QList<QQuickItem *> fills;
                for (QQuickItem *child : holder->childItems())
                    if (child->objectName() == QLatin1String("fill"))
                        fills << child;
                if (fills.isEmpty())
                    continue;
                const QColor fg = item->property("color").value<QColor>();
                const QColor bg = fills.first()->property("color").value<QColor>();
                if (contrast(fg, bg) < 4.5)
                    found << QStringLiteral("badge contrast %1:1 for %2")
                                 .arg(contrast(fg, bg), 0, 'f', 2)
                                 .arg(describe(item));
                break;
            }
        }
        if (gutter <= 0)
            continue;
        // Gutters: the leftmost thing a page draws that is not full-bleed.
        if (shown.width() < page.width() - 2 && !keepsNoGutter(item)) {
            left = std::min(left, shown.left());
            right = std::max(right, shown.right());
        }
        if (shown.width() < page.width() - 2 && !keepsNoGutter(item) &&
            shown.right() > page.right() - gutter + 1 && shown.width() > 1)
            found << QStringLiteral("in the right gutter: ") + describe(item);
    }
    // A page whose content is centred (an empty state) has no edge to keep.
    const bool centred = std::abs((left - page.left()) - (page.right() - right)) <= 2;
    if (gutter > 0 && left < page.right() && !centred &&
        std::abs(left - (page.left() + gutter)) > 1)
        found << QStringLiteral("content starts %1 px into the page, not at the gutter (%2)")
                     .arg(left - page.left())
                     .arg(gutter);
    return found;
}

/// The checks for whatever the window shows: the console's page area with its gutter when
/// there is one (the camera's video layer with it), else everything in the window.
inline QStringList faults(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    if (QQuickItem *page = visibleNamed(root, QStringLiteral("pageArea")))
        return faults(window, page, KestruneTokens::pageGutter(window->width()),
                      visibleNamed(root, QStringLiteral("cameraVideoClip")));
    return faults(window, root, 0);
}

} // namespace kestrune::test::look
