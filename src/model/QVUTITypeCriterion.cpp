#include "model/QVUTITypeCriterion.h"

#include "platform/Localized.h"

#include <mutex>

namespace {

std::mutex providerMutex;

QVUTITypeCriterion::TypeTextProvider& provider()
{
    static QVUTITypeCriterion::TypeTextProvider instance;
    return instance;
}

} // namespace

void QVUTITypeCriterion::setTypeTextProvider(TypeTextProvider newProvider)
{
    const std::lock_guard lock(providerMutex);
    provider() = std::move(newProvider);
}

QString QVUTITypeCriterion::fileTypeText(const QString& typeIdentifier)
{
    TypeTextProvider current;
    {
        const std::lock_guard lock(providerMutex);
        current = provider();
    }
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
