#pragma once

#include "model/QVCriterionTree.h"
#include "model/QVRuleEditorRowModel.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace criteriatest {

// Three types, so that "UTIType" offers "is" and "is not".
inline std::shared_ptr<QVCriterionTree> makeTree()
{
    return QVCriterionTree::criterionTreeWithImageTypes(
        {QStringLiteral("public.png"), QStringLiteral("public.jpeg"), QStringLiteral("public.tiff")});
}

// The path of criteria named by `names`: the first an attribute of the
// main menu or a submenu, each next one a child by name, "#" the first
// child (a value field, the date rows' "is").
inline QList<QVCriterionPtr> pathOf(QVCriterionTree& tree, const QStringList& names)
{
    QList<QVCriterionPtr> path;
    QVCriterionPtr current = tree.tryAddSubMenuCriterion(names.value(0));
    if (!current)
        current = tree.findCriterionByName(names.value(0));
    for (qsizetype i = 0; current; ++i) {
        path.append(current);
        if (i + 1 >= names.size())
            break;
        current = names.at(i + 1) == QLatin1String("#") ? current->childAtIndex(0)
                                                         : current->findCriterionByName(names.at(i + 1));
    }
    return path;
}

// An editor holding an "All" row with one simple row (row 1) of `names`,
// its field holding `text` or its date picker `date`.
struct OneRowEditor {
    std::shared_ptr<QVCriterionTree> tree = makeTree();
    QVRuleEditorRowModel editor{tree};

    explicit OneRowEditor(const QStringList& names, const QString& text = QString(), const QDateTime& date = {})
    {
        editor.insertRowAtIndex(0, QVRuleEditorRow::RowType::Compound, -1);
        editor.setCriteria({tree->compoundCriterionArray().at(0)}, {}, 0);
        editor.insertRowAtIndex(1, QVRuleEditorRow::RowType::Simple, 0);
        path = pathOf(*tree, names);
        editor.setCriteria(path, {}, 1, QVRuleEditorRowModel::Completion::None);
        const QList<QVCriterionDisplayValue> values = editor.displayValuesForRow(1);
        for (qsizetype i = 0; i < values.size(); ++i) {
            QVCriterionDisplayValue value = values.at(i);
            if (value.isTextField())
                value.setText(text);
            else if (value.isDatePicker())
                value.setDate(date);
            else
                continue;
            editor.setDisplayValue(1, i, value);
        }
    }

    QList<QVCriterionPtr> path;
};

inline QStringList namesOf(const QList<QVCriterionPtr>& criteria)
{
    QStringList names;
    for (const QVCriterionPtr& c : criteria)
        names.append(c->name());
    return names;
}

// The text of a row's first field; "(no field)" without one.
inline QString fieldText(const QVRuleEditorRowModel& editor, qint64 row)
{
    for (const QVCriterionDisplayValue& value : editor.displayValuesForRow(row)) {
        if (value.isTextField())
            return value.text();
    }
    return QStringLiteral("(no field)");
}

} // namespace criteriatest
