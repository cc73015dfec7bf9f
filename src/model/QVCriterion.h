#pragma once

#include "model/QVCriterionDisplayValue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <memory>

class QVCriterion;
class QVRuleEditorRowModel;
using QVCriterionPtr = std::shared_ptr<QVCriterion>;

// A node of the smart-filter criteria tree. Every rule-editor row is a path
// through the tree: a compound row is "All", "Any" or "None" and a fixed
// label; a simple row an attribute, an operator and, where the operator
// takes one, a value control and a unit. A criterion says what it shows in
// a row (its display value) and what it adds to the row's predicate (its
// predicate parts, keyed by the QVRuleEditorRowModel::Predicate* keys).
//
// The plain criterion shows its name as it is and adds nothing. A child may
// be shared by several parents (the value control of an operator table is
// one object under every operator that takes a value, so the value and its
// unit survive a change of operator). Criteria are built and used on the
// main thread only.
class QVCriterion {
public:
    QVCriterion() = default;
    virtual ~QVCriterion() = default;
    QVCriterion(const QVCriterion&) = delete;
    QVCriterion& operator=(const QVCriterion&) = delete;

    // Constructors (each subclass has the same ones making its own kind).
    static std::shared_ptr<QVCriterion> criterion();
    static std::shared_ptr<QVCriterion> criterionWithName(const QString& name);
    // The children up to the first nullptr.
    static std::shared_ptr<QVCriterion> criterionWithName(const QString& name,
                                                          std::initializer_list<QVCriterionPtr> children);
    static std::shared_ptr<QVCriterion> criterionWithNameChildArray(const QString& name,
                                                                    const QList<QVCriterionPtr>& children);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // YES for the operators evaluated through a custom selector ("does not
    // contain", "within last", "today" ... "this year").
    bool isCustomOperator() const { return m_isCustomOperator; }
    void setIsCustomOperator(bool isCustomOperator) { m_isCustomOperator = isCustomOperator; }

    void addChild(const QVCriterionPtr& child);
    qint64 numberOfChildren() const { return m_children.size(); }
    // nullptr outside 0 ..< numberOfChildren().
    QVCriterionPtr childAtIndex(qint64 index) const;
    const QList<QVCriterionPtr>& children() const { return m_children; }
    // The first direct child whose name equals `name` exactly; nullptr if none.
    QVCriterionPtr findCriterionByName(const QString& name) const;

    // What row `row` of `editor` shows for this criterion.
    virtual QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const;
    // What this criterion, showing `displayValue`, adds to the predicate of
    // row `row`; empty for nothing.
    virtual QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                                    const QVCriterionDisplayValue& displayValue, qint64 row) const;

    // Operator tables: the operator criteria placed under an attribute.
    // Operator names are localisation keys and the names the operator
    // criteria's predicate parts recognise.

    // "contains", "does not contain", "begins with", "ends with", "is",
    // "is not" over one shared text field; with `includeEmpty` also
    // "is empty", "is not empty".
    static QList<QVCriterionPtr> stringOperationArrayWithIncludeEmpty(bool includeEmpty);
    // "is", "is greater than", "is less than", "is greater than or equal
    // to", "is less than or equal to", "is not" over one shared field of
    // `dataType` (a QVTextFieldCriterion::DataType) with the fixed `unit`
    // label (a localisation key) when one is given; `includeEmpty` adds
    // "is empty", "is not empty".
    static QList<QVCriterionPtr> numberOperationArrayWithIncludeEmpty(bool includeEmpty, quint64 dataType,
                                                                      const QString& unit);
    // The six number operators over a decimal field with the units
    // "Bytes", "KB", "MB" (file size) or "Pixels", "K", "M" (pixel count).
    static QList<QVCriterionPtr> fileSizeOperationArray();
    static QList<QVCriterionPtr> imageSizeOperationArray();
    // One label (the localised "is") over "within last" (a whole-number
    // field with "days", "weeks", "months", "years"), "exactly", "before",
    // "after" (one shared date picker), "today", "yesterday", "this week",
    // "this month", "this year".
    static QList<QVCriterionPtr> dateOperationArray();
    // One file-type criterion per identifier, in order: below 3 types under
    // the one fixed label "is", else under "is" and "is not".
    static QList<QVCriterionPtr> utiTypeArrayWithArray(const QStringList& types);
    // One enumeration criterion per name; operators as utiTypeArrayWithArray,
    // with `includeEmpty` "is", "is not" (3 values or more only), "is empty",
    // "is not empty".
    static QList<QVCriterionPtr> enumArrayWithArray(const QStringList& names, bool includeEmpty);
    // As enumArrayWithArray with QVEnumKeyPathCriterion values whose constant
    // is the element of `constants` at the same index when there is one that
    // is neither none nor the null object, else the index (0, 1, 2 ...).
    static QList<QVCriterionPtr> enumKeyPathArrayWithArray(const QStringList& names, const QVariantList& constants,
                                                           bool includeEmpty);

protected:
    template <typename T>
    static std::shared_ptr<T> makeCriterion(const QString& name, const QList<QVCriterionPtr>& children)
    {
        auto made = std::make_shared<T>();
        made->setName(name);
        for (const QVCriterionPtr& child : children)
            made->addChild(child);
        return made;
    }
    static QList<QVCriterionPtr> childrenUpToNull(std::initializer_list<QVCriterionPtr> children);

    // The left side of a row's comparison for the attribute named `key`:
    // "QV?-" and the key when any criterion of the row is a custom operator,
    // the key alone otherwise, always case-insensitive.
    static QVariantMap leftExpressionParts(const QVRuleEditorRowModel& editor, qint64 row, const QString& key);
    // A right side that is the constant `value`; empty when the value
    // cannot be a constant.
    static QVariantMap rightConstantParts(const QVariant& value);

private:
    QString m_name;
    QList<QVCriterionPtr> m_children;
    bool m_isCustomOperator = false;
};
