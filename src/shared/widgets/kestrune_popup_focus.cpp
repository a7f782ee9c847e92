#include "kestrune_popup_focus.h"

#include <QQuickWindow>

namespace kestrune {

namespace {

bool usable(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->isEnabled();
}

// Gives the item the focus for that reason. An item that has it already (the toolkit hands
// the focus back to where its scope last had it) keeps it, but for the new reason: the ring
// follows the reason.
void focusFor(QQuickItem *item, Qt::FocusReason reason)
{
    item->forceActiveFocus(reason);
    if (item->property("focusReason").isValid())
        item->setProperty("focusReason", int(reason));
}

// Every helper alive, so that a popup opened from another one that is closing (a menu's item
// that opens a dialog) hands the focus back to that one's opener.
QList<KestrunePopupFocus *> &helpers()
{
    static QList<KestrunePopupFocus *> list;
    return list;
}

// The item of the innermost popup that holds the item, or nullptr in the window's content.
const QQuickItem *popupHolding(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem"))
            return item;
    }
    return nullptr;
}

} // namespace

KestrunePopupFocus::KestrunePopupFocus(QObject *parent)
    : QObject(parent)
{
    helpers().append(this);
}

KestrunePopupFocus::~KestrunePopupFocus()
{
    helpers().removeOne(this);
}

void KestrunePopupFocus::setPopup(QObject *popup)
{
    if (popup == m_popup)
        return;
    if (m_popup)
        m_popup->disconnect(this);
    m_popup = popup;
    if (m_popup) {
        // A popup's type is private to the toolkit: its signals are reached by name.
        connect(m_popup, SIGNAL(aboutToShow()), this, SLOT(onAboutToShow()));
        connect(m_popup, SIGNAL(visibleChanged()), this, SLOT(onVisibleChanged()));
        connect(m_popup, SIGNAL(opened()), this, SLOT(onOpened()));
        connect(m_popup, SIGNAL(closed()), this, SLOT(onClosed()));
    }
    Q_EMIT popupChanged();
}

void KestrunePopupFocus::setInitialItem(QQuickItem *item)
{
    if (item == m_initialItem)
        return;
    m_initialItem = item;
    Q_EMIT initialItemChanged();
}

QQuickItem *KestrunePopupFocus::popupItem() const
{
    // The content item sits in the popup's own item, which also holds a dialog's header and
    // footer.
    auto *content = m_popup ? m_popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

bool KestrunePopupFocus::hasKeyboardFocus(const QQuickItem *item)
{
    if (!item)
        return false;
    if (item->property("visualFocus").toBool())
        return true;
    // Text fields have no visual focus of their own, only the reason they got the focus.
    const QVariant reason = item->property("focusReason");
    if (!reason.isValid())
        return false;
    const int r = reason.toInt();
    return r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
}

QQuickItem *KestrunePopupFocus::firstTabStop(QQuickItem *scope)
{
    if (!scope)
        return nullptr;
    if (scope->activeFocusOnTab() && usable(scope))
        return scope;
    // The chain runs through the whole window, or round inside a popup; the first stop
    // inside the scope is the one wanted, and a chain that leaves it has none.
    QQuickItem *item = scope->nextItemInFocusChain(true);
    QQuickItem *first = item;
    while (item && item != scope) {
        if (scope->isAncestorOf(item) && usable(item))
            return item;
        item = item->nextItemInFocusChain(true);
        if (item == first)
            break;
    }
    return nullptr;
}

void KestrunePopupFocus::onAboutToShow()
{
    QQuickItem *own = popupItem();
    QQuickWindow *window = own ? own->window() : nullptr;
    if (!window) {
        // Not yet in the overlay: the popup's parent item knows the window.
        auto *parent = m_popup ? m_popup->property("parent").value<QQuickItem *>() : nullptr;
        window = parent ? parent->window() : nullptr;
    }
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    // Reopened from inside itself (a popup that reopens while closing): keep the first opener.
    if (focused && own && (own == focused || own->isAncestorOf(focused)))
        return;
    m_opener = focused == (window ? window->contentItem() : nullptr) ? nullptr : focused;
    m_keyboard = hasKeyboardFocus(m_opener);
    // Opened from a popup that is closing: its item goes with it, so this one hands the
    // focus back to where that one would have.
    for (KestrunePopupFocus *other : std::as_const(helpers())) {
        QQuickItem *otherItem = other == this ? nullptr : other->popupItem();
        if (otherItem && focused && otherItem->isAncestorOf(focused)
            && !other->m_popup->property("opened").toBool()) {
            m_opener = other->m_opener;
            m_keyboard = other->m_keyboard;
            break;
        }
    }
    m_placed = false;
    Q_EMIT openerChanged();
}

void KestrunePopupFocus::onVisibleChanged()
{
    // The popup's item is in the window from here on; the opening transition is still to run,
    // and keys typed during it must land where they will be seen.
    if (m_popup && m_popup->property("visible").toBool() && !m_placed)
        placeFocus();
}

void KestrunePopupFocus::onOpened()
{
    if (!m_placed)
        placeFocus();
}

void KestrunePopupFocus::placeLateFocus()
{
    if (!m_placed && m_popup && m_popup->property("visible").toBool())
        placeFocus();
}

void KestrunePopupFocus::placeFocus()
{
    if (m_keyboardOnly && !m_keyboard)
        return;
    QQuickItem *target = usable(m_initialItem) ? m_initialItem.data() : nullptr;
    if (!target) {
        auto *content = m_popup ? m_popup->property("contentItem").value<QQuickItem *>() : nullptr;
        target = firstTabStop(content);
        if (!target)
            target = firstTabStop(popupItem());
    }
    if (target) {
        focusFor(target, m_keyboard ? Qt::TabFocusReason : Qt::PopupFocusReason);
        m_placed = true;
    }
}

void KestrunePopupFocus::onClosed()
{
    // An opener that went away or hid with the popup's action (a page left) gets nothing, and
    // neither does one whose popup's action opened another popup, which holds the focus now.
    QQuickWindow *window = m_opener ? m_opener->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    const QQuickItem *holder = popupHolding(focused);
    if (usable(m_opener) && (!holder || holder == popupHolding(m_opener)))
        focusFor(m_opener, m_keyboard ? Qt::TabFocusReason : Qt::PopupFocusReason);
    m_opener = nullptr;
    Q_EMIT openerChanged();
}

} // namespace kestrune
