#pragma once

#include "modules/automation/automation_formats.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The workflow editor's name and steps. The step objects are the only copy of what was
/// typed: a field stores into its step at every keystroke, and the rows are rebuilt from the
/// steps whenever the list itself changes (a kind picked, a step added or removed).
class WorkflowEditorModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workflows page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)

public:
    enum Role { KindRole = Qt::UserRole + 1, ResourceIdRole, ActionRole, DelayRole };

    explicit WorkflowEditorModel(WorkflowDraft draft, bool existing, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const;
    QString name() const { return m_draft.name; }
    void setName(const QString &name);
    static QStringList kinds();

    /// Replaces the step with the template of the kind ("Action", "Delay", "Branch" by index),
    /// also when it has that kind already.
    Q_INVOKABLE void setKind(int row, int kind);
    /// Stores the trimmed text into "resource_id" or "action" of the step.
    Q_INVOKABLE void setText(int row, const QString &key, const QString &text);
    /// Stores the text read as a whole number, else 5.
    Q_INVOKABLE void setDelay(int row, const QString &text);
    Q_INVOKABLE void addStep();
    Q_INVOKABLE void removeStep(int row);
    /// A name that is not blank and at least one step.
    Q_INVOKABLE bool canSave() const;

    /// The draft with the trimmed name.
    WorkflowDraft result() const;
    const QList<Json> &steps() const { return m_draft.steps; }

Q_SIGNALS:
    void nameChanged();
    void countChanged();

private:
    WorkflowDraft m_draft;
    bool m_existing;
};

} // namespace kestrune
