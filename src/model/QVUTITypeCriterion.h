#pragma once

#include "model/QVCriterionConstructors.h"

#include <functional>

// A file type named by its type identifier, shown as "extension
// (description)" (either alone when the other is empty, "" when both are)
// and stored as the constant identifier.
class QVUTITypeCriterion : public QVCriterionConstructors<QVUTITypeCriterion, QVCriterion> {
public:
    // The preferred file-name extension and the localised description of a
    // type identifier. The type services set it at start-up; without one
    // the identifier serves as its own description.
    struct TypeTexts {
        QString extension;
        QString description;
    };
    using TypeTextProvider = std::function<TypeTexts(const QString& typeIdentifier)>;
    static void setTypeTextProvider(TypeTextProvider provider);

    // The text shown for `typeIdentifier`.
    static QString fileTypeText(const QString& typeIdentifier);

    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;
};
