/*
 * Turns a list of controls into rows for QML, with each role worked out on demand from the stored
 * control, in many cases by the helpers of resource_control_values. Nothing derived is cached, so
 * a changed control only needs its row announced. setControls() is the single way in: it compares
 * the new list with the held one and either resets the model or signals just the rows that differ.
 */
#include "modules/resources/detail/resource_control_list_model.h"

#include "modules/resources/detail/resource_control_values.h"

namespace kestrune {

ResourceControlListModel::ResourceControlListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int ResourceControlListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_controls.size());
}

const ResourceControlModel *ResourceControlListModel::at(int row) const
{
    // An invalid index has row -1 and ends here too, so data() needs no check of its own for it.
    if (row < 0 || row >= m_controls.size())
        return nullptr;
    return &m_controls.at(row);
}

QVariant ResourceControlListModel::data(const QModelIndex &index, int role) const
{
    const ResourceControlModel *control = at(index.row());
    if (!control || index.parent().isValid())
        return {};
    const ResourceControlModel &c = *control;
    switch (role) {
    case KeyRole:
        return c.key;
    case LabelRole:
        return c.label;
    case EditorRole:
        return controlEditorName(controlEditor(c));
    case FullWidthRole:
        return usesFullWidthEditor(c);
    case CheckedRole:
        // A value that is missing or not a JSON boolean reads as unchecked; get<bool>() on another
        // type would throw.
        return c.value && c.value->is_boolean() && c.value->get<bool>();
    case OptionsRole: {
        QVariantList options;
        for (const ResourceControlOptionModel &option : c.options)
            options.append(QVariantMap{{QStringLiteral("key"), enumOptionKey(option)},
                                       {QStringLiteral("label"), option.label}});
        return options;
    }
    case SelectedKeyRole:
        return selectedEnumValue(c).value_or(QString());
    case ReadonlyTextRole:
        return formatReadonlyValue(c);
    case MinimumRole:
        return c.min.value_or(0.0);
    case MaximumRole:
        return c.max.value_or(0.0);
    case DivisionsRole:
        return sliderDivisions(c);
    case LabelDecimalsRole:
        return sliderLabelDecimals(c);
    case NumberValueRole:
        // Text that does not parse falls back as well: value "abc" with minimum 5 gives 5.
        return numericValue(c).value_or(c.min.value_or(0.0));
    case TextValueRole:
        return textValue(c);
    case UnitRole:
        return c.unit.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> ResourceControlListModel::roleNames() const
{
    return {{KeyRole, "key"},
            {LabelRole, "label"},
            {EditorRole, "editor"},
            {FullWidthRole, "fullWidth"},
            {CheckedRole, "checked"},
            {OptionsRole, "options"},
            {SelectedKeyRole, "selectedKey"},
            {ReadonlyTextRole, "readonlyText"},
            {MinimumRole, "minimum"},
            {MaximumRole, "maximum"},
            {DivisionsRole, "divisions"},
            {LabelDecimalsRole, "labelDecimals"},
            {NumberValueRole, "numberValue"},
            {TextValueRole, "textValue"},
            {UnitRole, "unit"}};
}

void ResourceControlListModel::setControls(QList<ResourceControlModel> controls)
{
    // The same keys in the same order keep their rows (and the text typed into them); a row
    // whose control changed is refreshed, which resets its editors.
    bool sameShape = controls.size() == m_controls.size();
    // The size test comes first and stops the loop, so at(i) stays in range of both lists. Keys a,
    // b turned into b, a count as a new shape.
    for (qsizetype i = 0; sameShape && i < controls.size(); ++i)
        sameShape = controls.at(i).key == m_controls.at(i).key;
    if (!sameShape) {
        // Views drop what they know of the rows on a reset, so the swap has to sit between the two
        // reset calls.
        beginResetModel();
        m_controls = std::move(controls);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        if (controls.at(i) == m_controls.at(i))
            continue;
        m_controls[i] = controls.at(i);
        const QModelIndex changed = index(int(i));
        // No role list is given, which tells views that all roles of the row may have changed.
        emit dataChanged(changed, changed);
    }
}

} // namespace kestrune
