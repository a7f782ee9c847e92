/*
 * Keeps the options and selection of filter groups and derives indexes, labels and one-line
 * summaries from them. The selection is stored as values, not positions, and is matched against
 * the options through filterValuesEqual at each read, so the two may be set in either order. A tap
 * leaves it alone: the owner receives a signal and writes the new selection back through
 * setSelected. KestruneFilterSummary turns QML lists into typed pointers for the two summary
 * functions.
 */
#include "kestrune_filter_group_entry.h"

#include <algorithm>

namespace kestrune {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Entries that are null or of another type fail the cast and are dropped, so the summary functions
// can dereference each pointer they get from here.
template<typename T> QList<T *> entriesOf(const QVariantList &objects)
{
    QList<T *> list;
    for (const QVariant &object : objects) {
        if (auto *entry = qobject_cast<T *>(object.value<QObject *>()))
            list.append(entry);
    }
    return list;
}

} // namespace

void KestruneFilterGroupEntry::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT labelChanged();
}

void KestruneFilterGroupEntry::setOptions(const QVariantList &options)
{
    m_options = options;
    Q_EMIT optionsChanged();
    // selectedIndex and selectedOption are computed from the options too, so their bindings must
    // be told even though the selected value is the same.
    Q_EMIT selectionChanged();
}

void KestruneFilterGroupEntry::setSelected(const QVariant &selected)
{
    // filterValuesEqual finds the int 2 and the double 2.0 equal; the type test lets such a change
    // through, so the stored variant keeps the type last set.
    if (selected.metaType() == m_selected.metaType() && filterValuesEqual(selected, m_selected))
        return;
    m_selected = selected;
    Q_EMIT selectedChanged();
    Q_EMIT selectionChanged();
}

int KestruneFilterGroupEntry::selectedIndex() const
{
    const QList<KestruneFilterOption> options = KestruneFilterOption::listFrom(m_options);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (filterValuesEqual(options.at(i).value, m_selected))
            return int(i);
    }
    return -1;
}

KestruneFilterOption KestruneFilterGroupEntry::selectedOption() const
{
    // Guards the at(0) fallback below, which needs at least one option.
    if (m_options.isEmpty())
        return {};
    const int index = selectedIndex();
    // With option values 1, 2, 3 and a selection of 7, the index is -1 and the option for 1 is
    // returned.
    return KestruneFilterOption::from(m_options.at(index >= 0 ? index : 0));
}

bool KestruneFilterGroupEntry::isSelected(const QVariant &value) const
{
    return filterValuesEqual(value, m_selected);
}

QString KestruneFilterGroupEntry::summary(const QList<KestruneFilterGroupEntry *> &groups)
{
    QStringList labels;
    for (const KestruneFilterGroupEntry *group : groups)
        labels.append(group->selectedOption().label);
    return labels.join(kSeparator);
}

void KestruneMultiSelectFilterGroupEntry::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT labelChanged();
}

void KestruneMultiSelectFilterGroupEntry::setOptions(const QVariantList &options)
{
    m_options = options;
    Q_EMIT optionsChanged();
}

void KestruneMultiSelectFilterGroupEntry::setSelected(const QVariantList &selected)
{
    m_selected = selected;
    Q_EMIT selectedChanged();
}

bool KestruneMultiSelectFilterGroupEntry::isSelected(const QVariant &value) const
{
    return std::any_of(m_selected.cbegin(), m_selected.cend(),
                       [&value](const QVariant &v) { return filterValuesEqual(v, value); });
}

// With 1, 2 selected, toggling 2 gives 1, and toggling 3 gives 1, 2, 3. Each entry equal to the
// value is dropped, so duplicates go together.
QVariantList KestruneMultiSelectFilterGroupEntry::toggled(const QVariant &value) const
{
    QVariantList result;
    bool removed = false;
    for (const QVariant &v : m_selected) {
        if (filterValuesEqual(v, value))
            removed = true;
        else
            result.append(v);
    }
    if (!removed)
        result.append(value);
    return result;
}

QStringList KestruneMultiSelectFilterGroupEntry::selectedLabels() const
{
    QStringList labels;
    for (const KestruneFilterOption &option : KestruneFilterOption::listFrom(m_options)) {
        if (isSelected(option.value))
            labels.append(option.label);
    }
    return labels;
}

QString KestruneMultiSelectFilterGroupEntry::summary(
    const QList<KestruneMultiSelectFilterGroupEntry *> &groups)
{
    QStringList labels;
    // Appending a list adds its elements one by one, so a group with no selected labels leaves no
    // empty piece between separators.
    for (const KestruneMultiSelectFilterGroupEntry *group : groups)
        labels.append(group->selectedLabels());
    return labels.isEmpty() ? QStringLiteral("All") : labels.join(kSeparator);
}

QString KestruneFilterSummary::grouped(const QVariantList &groups)
{
    return KestruneFilterGroupEntry::summary(entriesOf<KestruneFilterGroupEntry>(groups));
}

QString KestruneFilterSummary::multiSelect(const QVariantList &groups)
{
    return KestruneMultiSelectFilterGroupEntry::summary(
        entriesOf<KestruneMultiSelectFilterGroupEntry>(groups));
}

} // namespace kestrune
