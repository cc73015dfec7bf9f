/*
 * Shows a file type by texts asked from a replaceable provider and stores it by its bare
 * identifier. The shown text never reaches the predicate, so a change of provider alters labels
 * and leaves stored filters as they are.
 */
#include "model/QVUTITypeCriterion.h"

#include "platform/Guarded.h"
#include "platform/Localized.h"

namespace {

platform::Guarded<QVUTITypeCriterion::TypeTextProvider>& provider()
{
    static platform::Guarded<QVUTITypeCriterion::TypeTextProvider> instance;
    return instance;
}

} // namespace

void QVUTITypeCriterion::setTypeTextProvider(TypeTextProvider newProvider)
{
    provider().set(std::move(newProvider));
}

QString QVUTITypeCriterion::fileTypeText(const QString& typeIdentifier)
{
    // One local copy serves both the test and the call, even if another provider is set in
    // between. With none set, the identifier itself is shown.
    const TypeTextProvider current = provider().get();
    const TypeTexts texts = current ? current(typeIdentifier) : TypeTexts{QString(), typeIdentifier};
    if (!texts.extension.isEmpty() && !texts.description.isEmpty())
        return platform::formatString(QStringLiteral("%@ (%@)"), {texts.extension, texts.description});
    return texts.extension.isEmpty() ? texts.description : texts.extension;
}

QVCriterionDisplayValue QVUTITypeCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::textValue(fileTypeText(name()));
}

QVariantMap QVUTITypeCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel&,
                                                            const QVCriterionDisplayValue&, qint64) const
{
    return rightConstantParts(name());
}
