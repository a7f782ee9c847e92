#pragma once

#include "core/models/resource_control_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The controls of one resource as rows of the controls panel: what each row's editor shows.
class ResourceControlListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the controls panel")

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        LabelRole,
        /// controlEditorName of the row's editor.
        EditorRole,
        FullWidthRole,
        CheckedRole,
        /// [{key, label}] of an enum.
        OptionsRole,
        SelectedKeyRole,
        ReadonlyTextRole,
        MinimumRole,
        MaximumRole,
        /// Slider steps; 0 for a continuous slider.
        DivisionsRole,
        LabelDecimalsRole,
        /// The number editors' start value (numericValue, else the minimum, else 0).
        NumberValueRole,
        TextValueRole,
        UnitRole,
    };

    explicit ResourceControlListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ResourceControlModel> &controls() const { return m_controls; }
    /// Replaces the rows; rows whose control is unchanged stay as they are.
    void setControls(QList<ResourceControlModel> controls);
    const ResourceControlModel *at(int row) const;

private:
    QList<ResourceControlModel> m_controls;
};

} // namespace kestrune
