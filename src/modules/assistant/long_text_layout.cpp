/*
 * Lays out a long text block by block instead of as a whole, so that a field stays responsive.
 * LazyTextLayout replaces the document's layout and gives blocks without lines an estimated
 * height, corrected as they are laid out. LongTextLayout installs it once the text passes a
 * threshold and drives it from the polish step: first the blocks around the view, then a short
 * slice of the rest, again and again until none waits. A change of the document clears the lines
 * of the blocks it touched and schedules that work anew. While the scene graph synchronises
 * nothing is laid out; a block missed then is made up for afterwards.
 */
#include "modules/assistant/long_text_layout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrune {

namespace {

// Qt's document layout compares widths in 26.6 fixed point.
int fixed(qreal value)
{
    // Widths that differ by less than the grid count as equal: 100.004 and 100 both give 6400, so
    // rounding noise does not make a line too long.
    return qRound(value * 64);
}

// How far a line moves the next one down, and where its block ends below it, as Qt's
// document layout has them for a block of single line height.
qreal lineAdvance(const QTextLine &line)
{
    return std::ceil(line.ascent() + line.descent() + line.leading());
}

qreal lineBottom(const QTextLine &line)
{
    return line.height();
}

// Resolves an alignment to a fixed side. In right-to-left text an unset one becomes left, is
// swapped to right and marked absolute, so that it is not mirrored a second time. Centred and
// justified text passes unchanged.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// A block's height once laid out: its last line's top and its bottom or advance.
qreal laidOutHeight(const QTextLayout *layout)
{
    // Needs at least one line; heightOf checks that first.
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return last.y() + std::max(lineAdvance(last), lineBottom(last));
}

} // namespace

LazyTextLayout::LazyTextLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
{}

// The page width stands for the text width; a negative one means that lines are not wrapped.
qreal LazyTextLayout::textWidth() const
{
    return document()->pageSize().width();
}

// The lines themselves are the record of what is done: clearing a block's layout is enough to make
// it wait again.
bool LazyTextLayout::laidOut(const QTextBlock &block)
{
    return block.layout() && block.layout()->lineCount() > 0;
}

// A block's own top depends on the blocks before it and stays valid. With block 3 and ten valid
// entries, entries 0 to 3 are kept. The search for waiting blocks goes back to this block if it
// was already past it.
void LazyTextLayout::invalidateFrom(int blockNumber) const
{
    m_valid = std::clamp(blockNumber + 1, 1, m_valid);
    m_firstWaiting = std::min(m_firstWaiting, std::max(0, blockNumber));
}

// The real height when there are lines, else a guess from the character count. At 80 characters a
// line and 17 pixels a line, 1000 characters make 12.5, so 13 lines and 221 pixels.
qreal LazyTextLayout::heightOf(const QTextBlock &block) const
{
    if (laidOut(block))
        return laidOutHeight(block.layout());
    // Zero means not known yet. The default font serves until the first block laid out gives a
    // measured value.
    if (m_lineAdvance <= 0) {
        const QFontMetricsF metrics(document()->defaultFont());
        m_lineAdvance = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    }
    if (m_charsPerLine <= 0) {
        const QFontMetricsF metrics(document()->defaultFont());
        m_charsPerLine = std::max(1.0, textWidth() / std::max(1.0, metrics.averageCharWidth()));
    }
    // A block's length counts its separator, which takes no room.
    const qreal chars = block.length() - 1;
    const qreal lines = textWidth() > 0 ? std::max(1.0, std::ceil(chars / m_charsPerLine)) : 1.0;
    return lines * m_lineAdvance;
}

// Extends the running sum of heights from the last valid entry as far as asked. Entry i is the top
// of block i, and one more entry holds the bottom of the last block. A top margin of 4 and heights
// of 20 and 35 give 4, 24 and 59.
void LazyTextLayout::fillTops(int upTo) const
{
    const int count = document()->blockCount();
    if (int(m_tops.size()) != count + 1) {
        m_tops.resize(count + 1);
        m_valid = std::min(m_valid, count + 1);
    }
    upTo = std::min(upTo, count);
    if (m_valid == 0) {
        m_tops[0] = document()->rootFrame()->frameFormat().topMargin();
        m_valid = 1;
    }
    if (upTo < m_valid)
        return;
    // The first missing top is the previous block's top plus that block's height, so the walk
    // starts one block back.
    QTextBlock block = document()->findBlockByNumber(m_valid - 1);
    for (int i = m_valid; i <= upTo; ++i) {
        m_tops[i] = m_tops[i - 1] + heightOf(block);
        block = block.next();
    }
    m_valid = upTo + 1;
}

qreal LazyTextLayout::blockTop(int blockNumber) const
{
    fillTops(blockNumber);
    // A number past the end gives the bottom of the last block.
    return m_tops[std::min<size_t>(blockNumber, m_tops.size() - 1)];
}

QTextBlock LazyTextLayout::blockAt(qreal y) const
{
    const int count = document()->blockCount();
    fillTops(count);
    // A point on the line between two blocks is the upper one's, as with Qt's layout.
    const auto after = std::lower_bound(m_tops.begin(), m_tops.begin() + count, y);
    const int number = std::max(0, int(after - m_tops.begin()) - 1);
    return document()->findBlockByNumber(number);
}

// Breaks one block into lines and stacks them from 0; the block's place in the document is set
// later, in blockBoundingRect. It also updates the estimate and drops the tops that follow, since
// the real height may differ from the guess.
void LazyTextLayout::layOut(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    const Qt::LayoutDirection direction = block.textDirection();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        alignment = format.alignment();
    option.setAlignment(visualAlignment(direction, alignment));
    const qreal margin = document()->rootFrame()->frameFormat().leftMargin();
    qreal width = textWidth() - 2 * margin;
    if (format.nonBreakableLines() || textWidth() < 0) {
        option.setWrapMode(QTextOption::ManualWrap);
        // Wide enough that a line ends at its own break and not at the width.
        width = std::max(width, qreal(1 << 24));
    }
    layout->setTextOption(option);
    // Read once before the loop: the loop leaves the option in word wrap, and a second overlong
    // line would no longer be recognised from it.
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    // As Qt's document layout does it, a line too long for the width once wrapped in words is
    // wrapped anywhere (and the block goes on in words).
    layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (fixed(line.naturalTextWidth()) > fixed(width)) {
            line.setLineWidth(width);
            if (fixed(line.naturalTextWidth()) > fixed(width)) {
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                }
                // The line is given the width its text needs: with words only, a word of 120
                // pixels in a width of 100 gets a line of 120, which documentSize then reports
                // through m_widest.
                line.setLineWidth(std::max(line.naturalTextWidth(), width));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout->setTextOption(option);
                }
            }
        }
        line.setPosition(QPointF(0, y));
        y += lineAdvance(line);
        m_widest = std::max(m_widest, line.x() + line.naturalTextWidth());
    }
    layout->endLayout();

    // The block's full lines teach the estimate how much a line holds at this width.
    const int lines = layout->lineCount();
    if (lines > 0) {
        m_lineAdvance = lineAdvance(layout->lineAt(0));
        if (lines > 1) {
            // The last line is left out, as it is seldom full. Its start is the number of
            // characters in the lines before it: a block of three lines whose last starts at 160
            // adds 2 lines and 160 characters, an average of 80.
            m_fullLines += lines - 1;
            m_fullLineChars += layout->lineAt(lines - 1).textStart();
            m_charsPerLine = std::max(1.0, double(m_fullLineChars) / double(m_fullLines));
        }
    }
    invalidateFrom(block.blockNumber());
}

// Lays the block out on demand, which is why asking for a rectangle can change the tops of later
// blocks. During synchronising it answers with the estimate instead.
QRectF LazyTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || !block.isVisible())
        return {};
    const int number = block.blockNumber();
    if (!laidOut(block)) {
        if (!m_syncing) {
            layOut(block);
        } else {
            const qreal top = blockTop(number);
            // Noted just for a block that overlaps the range given to setView; afterSynchronizing
            // then schedules another polish.
            if (top < m_viewBottom && top + heightOf(block) > m_viewTop)
                m_missed = true;
        }
    }
    const qreal top = blockTop(number);
    const qreal left = document()->rootFrame()->frameFormat().leftMargin();
    QTextLayout *layout = block.layout();
    if (!laidOut(block))
        return QRectF(left, top, std::max(0.0, textWidth() - 2 * left), heightOf(block));
    // Drawing and hit testing rely on this position, so both call this method for a block before
    // they use its layout.
    layout->setPosition(QPointF(left, top));
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

int LazyTextLayout::hitTest(const QPointF &exactPoint, Qt::HitTestAccuracy accuracy) const
{
    // Qt's layout hits in 26.6 fixed point.
    const QPointF point(std::trunc(exactPoint.x() * 64) / 64, std::trunc(exactPoint.y() * 64) / 64);
    // As Qt's document layout hits a block: above its text its start, below it the next
    // block's, between lines the nearer line end, on a line the nearest cursor place.
    const QTextBlock block = blockAt(point.y());
    if (!block.isValid())
        return accuracy == Qt::ExactHit ? -1 : 0;
    // Called for its effect: it lays the block out and sets the position read below.
    blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    if (!laidOut(block))
        return accuracy == Qt::ExactHit ? -1 : block.position();
    const QRectF text = layout->boundingRect().translated(layout->position());
    int position = block.position();
    bool exact = false;
    if (point.y() < text.top() - block.blockFormat().topMargin()) {
    } else if (point.y() > text.bottom()) {
        // The start of the next block; after the last block this is one too far and the clamp at
        // the end brings it back.
        position += block.length();
    } else {
        const QPointF at = point - layout->position();
        int offset = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF rect = line.naturalTextRect();
            if (rect.top() > at.y()) {
                // The offset holds the end of the line above by now, and the smaller value keeps
                // it from moving past this line's start.
                offset = std::min(offset, line.textStart());
            } else if (rect.bottom() <= at.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                exact = rect.left() <= at.x() && rect.right() >= at.x();
                offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit
                                                    ? QTextLine::CursorOnCharacter
                                                    : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position += offset;
    }
    if (accuracy == Qt::ExactHit && !exact)
        return -1;
    int last = document()->rootFrame()->lastPosition();
    // Text still being composed by an input method is in the layout's lines but not in the
    // document, so the limit grows by its length.
    if (!layout->preeditAreaText().isEmpty())
        last += layout->preeditAreaText().size();
    return std::clamp(position, 0, last);
}

// A mixture of real and estimated heights, so the size changes while blocks are still being laid
// out.
QSizeF LazyTextLayout::documentSize() const
{
    const int count = document()->blockCount();
    fillTops(count);
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    // A line wider than the width (words only) widens the text, as with Qt's layout.
    const qreal widest = m_widest > 0 ? m_widest + frame.leftMargin() + frame.rightMargin() : 0;
    return {std::max({0.0, textWidth(), widest}), m_tops[count] + frame.bottomMargin()};
}

QRectF LazyTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame != document()->rootFrame())
        return {};
    return QRectF(QPointF(0, 0), documentSize());
}

// Starts at the block under the clip's top and stops at the first one below it, so the cost
// follows the visible part and not the text's length.
void LazyTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QRectF clip =
        context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    for (QTextBlock block = blockAt(clip.top()); block.isValid(); block = block.next()) {
        const QRectF rect = blockBoundingRect(block);
        if (rect.top() > clip.bottom())
            break;
        // A block can still be without lines here while synchronising; it is skipped and drawn
        // after the next polish.
        if (laidOut(block))
            block.layout()->draw(painter, QPointF(0, 0));
    }
}

void LazyTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    // Qt reports a new page size or default font as nothing removed and every character added from
    // 0.
    const bool whole = from == 0 && charsRemoved == 0 && charsAdded == doc->characterCount();
    QTextBlock block = whole ? doc->firstBlock() : doc->findBlock(from);
    const QTextBlock last = whole ? doc->lastBlock() : doc->findBlock(from + charsAdded);
    if (!block.isValid())
        block = doc->firstBlock();
    const int first = block.blockNumber();
    // Clears the blocks from the first to the last one touched; the others keep their lines, and
    // just their tops may move.
    for (; block.isValid(); block = block.next()) {
        block.clearLayout();
        if (block == last)
            break;
    }
    if (whole) {
        // A new width or font: the estimate learns anew.
        m_lineAdvance = 0;
        m_charsPerLine = 0;
        m_fullLines = 0;
        m_fullLineChars = 0;
        m_widest = 0;
        m_valid = 0;
        m_firstWaiting = 0;
    } else {
        // New or removed blocks also change the number of entries, which fillTops adapts to when
        // it is next asked.
        invalidateFrom(first);
    }
    Q_EMIT update();
    Q_EMIT invalidated();
}

void LazyTextLayout::setView(qreal top, qreal bottom)
{
    m_viewTop = top;
    m_viewBottom = bottom;
}

// Tells whether it laid out a block, which means that positions may have moved.
bool LazyTextLayout::layOutRange(qreal top, qreal bottom)
{
    bool any = false;
    for (QTextBlock block = blockAt(top); block.isValid(); block = block.next()) {
        // The top is asked for again at each step, since the block just laid out may have pushed
        // this one down or pulled it up.
        if (blockTop(block.blockNumber()) >= bottom)
            break;
        if (!laidOut(block)) {
            layOut(block);
            any = true;
        }
    }
    return any;
}

// The clock is read after a block is done, so each call lays out at least one waiting block even
// with no budget left, and a single huge block can exceed it.
bool LazyTextLayout::layOutSlice(qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    bool any = false;
    QTextBlock block = document()->findBlockByNumber(m_firstWaiting);
    for (; block.isValid(); block = block.next()) {
        if (!laidOut(block)) {
            layOut(block);
            any = true;
            if (clock.nsecsElapsed() > budgetNs) {
                block = block.next();
                break;
            }
        }
    }
    // Set at the end because layOut pulls this mark back to each block it handles. Every block
    // before the mark has lines; at the end of the text it equals the block count.
    m_firstWaiting = block.isValid() ? block.blockNumber() : document()->blockCount();
    return any;
}

// Moves the mark over blocks that were laid out out of turn, for example because they were in
// view, so repeated calls do not scan them again.
bool LazyTextLayout::complete() const
{
    for (QTextBlock block = document()->findBlockByNumber(m_firstWaiting); block.isValid();
         block = block.next()) {
        if (!laidOut(block))
            return false;
        ++m_firstWaiting;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

LongTextLayout::LongTextLayout(QQuickItem *parent)
    : QQuickItem(parent)
{}

LongTextLayout::~LongTextLayout()
{
    QObject::disconnect(m_contentsConnection);
}

// Found through the item's "textDocument" property; null when there is no target or it has no such
// property.
QTextDocument *LongTextLayout::document() const
{
    if (!m_target)
        return nullptr;
    auto *quickDocument = m_target->property("textDocument").value<QQuickTextDocument *>();
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

void LongTextLayout::setTarget(QQuickItem *target)
{
    if (target == m_target)
        return;
    // Must come before the members change, since it restores the old target and its document.
    uninstall();
    QObject::disconnect(m_contentsConnection);
    m_target = target;
    m_document = document();
    if (m_document) {
        // Before the layout hears of a change: a long text pasted is never laid out whole.
        m_contentsConnection = connect(m_document, &QTextDocument::contentsChange, this,
                                       &LongTextLayout::contentsChanged);
        // Text that is already there reports no change, so it is checked once by hand.
        contentsChanged();
    }
    Q_EMIT targetChanged();
}

void LongTextLayout::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void LongTextLayout::setThreshold(int threshold)
{
    if (threshold == m_threshold)
        return;
    m_threshold = threshold;
    contentsChanged();
    Q_EMIT thresholdChanged();
}

// Decides between the two layouts after a change of the text or the threshold. A text of exactly
// the threshold keeps Qt's layout. Changes reported while a layout is being swapped are ignored,
// as they would start a second swap.
void LongTextLayout::contentsChanged()
{
    if (m_installing || !m_document)
        return;
    const bool longText = m_document->characterCount() > m_threshold;
    if (longText && !m_layout) {
        install();
    } else if (!longText && m_layout && !m_uninstallQueued) {
        // Not while the document reports its change: it tells its layout next.
        m_uninstallQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_uninstallQueued = false;
                // Checked again because the text may have grown past the threshold before this
                // queued call runs.
                if (m_document && m_document->characterCount() <= m_threshold)
                    uninstall();
            },
            Qt::QueuedConnection);
    }
}

void LongTextLayout::install()
{
    m_installing = true;
    // Remembered so that uninstall gives the item back the flag it had.
    m_wasObservingViewport = m_target->flags().testFlag(ItemObservesViewport);
    // The text item then builds only the lines in view.
    m_target->setFlag(ItemObservesViewport, true);
    m_layout = new LazyTextLayout(m_document);
    // Connected before the document gets the layout, so a change it reports during the switch
    // schedules work too.
    connect(m_layout, &LazyTextLayout::invalidated, this, &LongTextLayout::scheduleWork);
    m_document->setDocumentLayout(m_layout);
    m_installing = false;
    // Reset so that updatePolish announces the moment the last block is done.
    m_wasComplete = false;
    scheduleWork();
    Q_EMIT activeChanged();
    Q_EMIT completeChanged();
}

void LongTextLayout::uninstall()
{
    if (!m_layout || !m_document)
        return;
    m_installing = true;
    // First of all, so that the outgoing layout can no longer schedule work.
    m_layout->disconnect(this);
    // Qt's own layout again (the document deletes ours).
    m_document->setDocumentLayout(nullptr);
    // Qt makes its default layout when it is first asked for; asking here has that happen while
    // changes are still ignored.
    m_document->documentLayout();
    m_layout = nullptr;
    m_installing = false;
    if (m_target) {
        m_target->setFlag(ItemObservesViewport, m_wasObservingViewport);
        refreshTarget();
    }
    m_wasComplete = true;
    Q_EMIT activeChanged();
    Q_EMIT completeChanged();
}

// The text item sizes itself and rebuilds its lines only when its own layout reports a
// change; these are its slots for that. Missing ones (another Qt) would leave the field's
// height stale, so say so once.
void LongTextLayout::refreshTarget()
{
    static bool warned = false;
    // A call by name returns false when the item has no such method, which is what the warning
    // reports.
    const bool sized = QMetaObject::invokeMethod(m_target, "updateSize");
    const bool drawn = QMetaObject::invokeMethod(m_target, "updateWholeDocument");
    if ((!sized || !drawn) && !std::exchange(warned, true))
        qWarning("Kestrune: the text field cannot be told of its long text's layout");
}

// Several requests before the next frame become one updatePolish. Without a window the polish
// waits, so itemChange asks again when one is set.
void LongTextLayout::scheduleWork()
{
    if (m_layout)
        polish();
}

void LongTextLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange) {
        // The item may move to another window; the old one must no longer switch this layout's
        // state.
        if (m_window)
            m_window->disconnect(this);
        m_window = data.window;
        if (m_window) {
            // Syncing runs on the render thread while this one waits.
            connect(
                m_window, &QQuickWindow::beforeSynchronizing, this,
                [this] {
                    if (m_layout)
                        m_layout->setSyncing(true);
                },
                Qt::DirectConnection);
            connect(
                m_window, &QQuickWindow::afterSynchronizing, this,
                [this] {
                    if (!m_layout)
                        return;
                    m_layout->setSyncing(false);
                    // Polishing belongs to this item's own thread, so the request is queued back
                    // to it.
                    if (m_layout->takeMissed())
                        QMetaObject::invokeMethod(this, &LongTextLayout::scheduleWork,
                                                  Qt::QueuedConnection);
                },
                Qt::DirectConnection);
            scheduleWork();
        }
    }
    QQuickItem::itemChange(change, data);
}

// The visible part in the document's coordinates, which begin below the field's top padding. A
// view whose top lies at 500 in the field, with a padding of 8 and a height of 600, gives 492 to
// 1092. Without a view the window's height is taken from the top.
std::pair<qreal, qreal> LongTextLayout::visibleRange() const
{
    const qreal padding = m_target->property("topPadding").toReal();
    if (!m_view) {
        const qreal height = m_window ? m_window->height() : m_target->height();
        return {0, height};
    }
    const QPointF origin = m_view->mapToItem(m_target, QPointF(0, 0));
    const qreal top = origin.y() - padding;
    return {top, top + m_view->height()};
}

// One step of the work. It lays out what is near the view, keeps the visible text in place, tells
// the field about the new size and asks for another step while blocks wait.
void LongTextLayout::updatePolish()
{
    if (!m_layout || !m_target)
        return;
    // The text in view stays where it is while blocks above it are laid out: the view moves
    // by what they moved it.
    bool moved = false;
    // Moving the view changes what is visible, so the range is taken anew; the limit of three
    // rounds keeps one step short.
    for (int round = 0; round < 3; ++round) {
        const auto [top, bottom] = visibleRange();
        const qreal margin = bottom - top;
        // One view height more on each side: 492 to 1092 becomes -108 to 1692, so a short scroll
        // meets blocks that are ready.
        m_layout->setView(top - margin, bottom + margin);
        // The cursor's block when it is in view (where the field scrolled to keep it), else
        // the first block in view.
        QTextBlock anchor = m_document->findBlock(m_target->property("cursorPosition").toInt());
        const qreal cursorTop = m_layout->blockTop(anchor.blockNumber());
        if (cursorTop >= bottom || cursorTop + m_layout->blockBoundingRect(anchor).height() <= top)
            anchor = m_layout->blockAt(std::max(0.0, top));
        // Taken before the blocks are laid out, as the difference afterwards is the shift to make
        // up for.
        const qreal anchorTop = m_layout->blockTop(anchor.blockNumber());
        bool changed = m_layout->layOutRange(top - margin, bottom + margin);
        // At most one slice of 3 ms in a step. The call stands first in the condition so that it
        // runs even when the view's range has already changed something.
        if (round == 0)
            changed = m_layout->layOutSlice(3'000'000) || changed;
        if (!changed)
            break;
        moved = true;
        // An anchor that goes from 1200 to 1260 moves contentY by 60. Shifts under half a pixel
        // are left alone, and at the top of the text there is nothing above the view to make up
        // for.
        const qreal shift = m_layout->blockTop(anchor.blockNumber()) - anchorTop;
        if (m_view && std::abs(shift) >= 0.5 && top > 0)
            m_view->setProperty("contentY", m_view->property("contentY").toReal() + shift);
        else
            break;
    }
    if (moved) {
        refreshTarget();
    }
    const bool done = m_layout->complete();
    // Goes through the event loop between slices, so that input and painting get their turn.
    if (!done)
        QTimer::singleShot(0, this, &LongTextLayout::scheduleWork);
    if (done != m_wasComplete) {
        m_wasComplete = done;
        Q_EMIT completeChanged();
    }
}

} // namespace kestrune
