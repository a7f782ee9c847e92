#pragma once

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QQuickItem>
#include <QTextCursor>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <vector>

class QTextDocument;

namespace kestrune {

/// The layout of a long plain text: a block is laid out when it is near the view or asked for
/// (cursor, hit test, accessibility), the rest in slices a frame; until then a block's height
/// is estimated from its length. Lines are placed as Qt's own document layout places them, so
/// a block laid out here looks the same. One root frame, one format: plain text only.
class LazyTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    explicit LazyTextLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    /// While the scene graph syncs, nothing is laid out: a block not laid out is placed by its
    /// estimate (the item's polish has laid out what is in view).
    void setSyncing(bool syncing) { m_syncing = syncing; }
    /// Whether a sync met a block in view not laid out since the last call.
    bool takeMissed() { return m_missed.exchange(false); }
    /// The region kept laid out (document coordinates), for the sync's check.
    void setView(qreal top, qreal bottom);
    /// Lays out the blocks between top and bottom; true when one was laid out.
    bool layOutRange(qreal top, qreal bottom);
    /// Lays out blocks in document order for about `budgetNs`; true when one was laid out.
    bool layOutSlice(qint64 budgetNs);
    /// Every block laid out at the current width.
    bool complete() const;
    qreal blockTop(int blockNumber) const;
    QTextBlock blockAt(qreal y) const;

Q_SIGNALS:
    /// Blocks were invalidated: what is in view has to be laid out again.
    void invalidated();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    static bool laidOut(const QTextBlock &block);
    qreal heightOf(const QTextBlock &block) const;
    void layOut(const QTextBlock &block) const;
    void invalidateFrom(int blockNumber) const;
    void fillTops(int upTo) const;
    qreal textWidth() const;

    /// m_tops[i]: block i's top; m_tops[count]: the text's bottom. Valid below m_valid.
    mutable std::vector<qreal> m_tops;
    mutable int m_valid = 0;
    /// No block before this one waits to be laid out.
    mutable int m_firstWaiting = 0;
    /// The estimate: one line's advance, and characters a wrapped line holds.
    mutable qreal m_lineAdvance = 0;
    mutable qreal m_charsPerLine = 0;
    mutable qint64 m_fullLineChars = 0;
    mutable qint64 m_fullLines = 0;
    /// The widest line laid out since the width changed.
    mutable qreal m_widest = 0;
    qreal m_viewTop = 0;
    qreal m_viewBottom = -1;
    std::atomic<bool> m_syncing{false};
    mutable std::atomic<bool> m_missed{false};
};

/// Puts a TextEdit (or TextArea) whose plain text grows past `threshold` characters on a
/// LazyTextLayout, and back on Qt's own layout below it: a new width then lays out only what
/// is in view at once, the rest a slice a frame, keeping the text in view where it was.
class LongTextLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    /// The Flickable the target scrolls in (optional).
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
    /// The lazy layout is in use.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    /// Every block is laid out at the current width (always true when not active).
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)

public:
    explicit LongTextLayout(QQuickItem *parent = nullptr);
    ~LongTextLayout() override;

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    int threshold() const { return m_threshold; }
    void setThreshold(int threshold);
    bool active() const { return m_layout != nullptr; }
    bool complete() const { return !m_layout || m_layout->complete(); }

Q_SIGNALS:
    void targetChanged();
    void viewChanged();
    void thresholdChanged();
    void activeChanged();
    void completeChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void contentsChanged();
    void install();
    void uninstall();
    void refreshTarget();
    void scheduleWork();
    /// The target's visible part in document coordinates.
    std::pair<qreal, qreal> visibleRange() const;
    QTextDocument *document() const;

    QPointer<QQuickItem> m_target;
    QPointer<QQuickItem> m_view;
    QPointer<QTextDocument> m_document;
    QPointer<LazyTextLayout> m_layout;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_contentsConnection;
    int m_threshold = 20000;
    bool m_installing = false;
    bool m_uninstallQueued = false;
    bool m_wasObservingViewport = false;
    bool m_wasComplete = true;
};

} // namespace kestrune
