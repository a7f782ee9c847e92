#pragma once

#include "shared/widgets/kestrune_filter_option.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// One single-choice group of a filter. The owning page holds the selection: the group only
/// reports chip taps through optionSelected and shows what `selected` says.
class KestruneFilterGroupEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariant selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(
        kestrune::KestruneFilterOption selectedOption READ selectedOption NOTIFY selectionChanged)

public:
    using QObject::QObject;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList &options);
    QVariant selected() const { return m_selected; }
    void setSelected(const QVariant &selected);

    /// Index of the first option whose value equals `selected`, or -1.
    int selectedIndex() const;
    /// The first option whose value equals `selected`; when none does, the first option.
    KestruneFilterOption selectedOption() const;
    Q_INVOKABLE bool isSelected(const QVariant &value) const;
    /// A chip tap: reports the value, also when it is already selected.
    Q_INVOKABLE void select(const QVariant &value) { Q_EMIT optionSelected(value); }

    /// The selected labels of every group, in group order, joined with " · ".
    static QString summary(const QList<KestruneFilterGroupEntry *> &groups);

Q_SIGNALS:
    void labelChanged();
    void optionsChanged();
    void selectedChanged();
    void selectionChanged();
    void optionSelected(const QVariant &value);

private:
    QString m_label;
    QVariantList m_options;
    QVariant m_selected;
};

/// One multi-choice group of a filter; an empty selection means the group does not filter.
/// Chip taps report a new selection through changed; the group never changes its own.
class KestruneMultiSelectFilterGroupEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    using QObject::QObject;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList &options);
    QVariantList selected() const { return m_selected; }
    void setSelected(const QVariantList &selected);

    Q_INVOKABLE bool isSelected(const QVariant &value) const;
    /// A new set: the selection without value when it held it, with value otherwise.
    Q_INVOKABLE QVariantList toggled(const QVariant &value) const;
    /// A chip tap: reports toggled(value).
    Q_INVOKABLE void toggle(const QVariant &value) { Q_EMIT changed(toggled(value)); }
    /// Labels of the selected options, in option order; values that match no option are left out.
    QStringList selectedLabels() const;

    /// The selected labels of every group in group order joined with " · ", or "All" when
    /// nothing is selected.
    static QString summary(const QList<KestruneMultiSelectFilterGroupEntry *> &groups);

Q_SIGNALS:
    void labelChanged();
    void optionsChanged();
    void selectedChanged();
    void changed(const QVariantList &values);

private:
    QString m_label;
    QVariantList m_options;
    QVariantList m_selected;
};

/// Collapsed summaries of the grouped selectors, for QML.
class KestruneFilterSummary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// groups: a list of KestruneFilterGroupEntry objects.
    Q_INVOKABLE static QString grouped(const QVariantList &groups);
    /// groups: a list of KestruneMultiSelectFilterGroupEntry objects.
    Q_INVOKABLE static QString multiSelect(const QVariantList &groups);
};

} // namespace kestrune
