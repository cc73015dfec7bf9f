#pragma once

#include "model/QVCriterion.h"
#include "model/QVRuleEditorRow.h"

#include <QList>
#include <QStringList>

#include <memory>

// The criteria the smart-filter editor offers: the three compound roots
// ("All", "Any", "None", each with the fixed label "of the following are
// true"), the main attribute menu, and the attributes of its "EXIF" and
// "IPTC" submenus. Every attribute's name is the key the evaluator reads,
// the left key path of its comparisons and its localisation key.
//
// The main menu grows while the editor is open: an EXIF or IPTC attribute
// chosen from a submenu (or met in a stored predicate) is added to it, after
// "FileStars" and a separator, before the separator above "EXIF". A new
// tree starts over. Main thread only.
class QVCriterionTree {
public:
    // A fresh tree; `imageTypes` are the type identifiers the image readers
    // support (offered sorted ignoring case under "UTIType").
    static std::shared_ptr<QVCriterionTree> criterionTreeWithImageTypes(const QStringList& imageTypes);

    const QList<QVCriterionPtr>& compoundCriterionArray() const { return m_compoundCriterionArray; }
    const QList<QVCriterionPtr>& simpleCriterionArray() const { return m_simpleCriterionArray; }
    const QList<QVCriterionPtr>& exifCriterionArray() const { return m_exifCriterionArray; }
    const QList<QVCriterionPtr>& iptcCriterionArray() const { return m_iptcCriterionArray; }

    // The roots for rows of `type`.
    const QList<QVCriterionPtr>& rootsForRowType(QVRuleEditorRow::RowType type) const;

    // The first attribute of the main menu named `name` exactly (the
    // submenus are not searched); nullptr if none.
    QVCriterionPtr findCriterionByName(const QString& name) const;
    // The EXIF (else IPTC) attribute named `name`, added to the main menu
    // when it is not there yet; nullptr when neither list has it.
    QVCriterionPtr tryAddSubMenuCriterion(const QString& name);

    // The attribute keys by the kind of their rows.
    static const QStringList& stringKeys();
    static const QStringList& numberKeys();
    static const QStringList& enumerationKeys();
    static const QStringList& dateKeys();
    static const QStringList& sizeKeys();
    static const QStringList& iptcKeys();

private:
    QVCriterionTree() = default;
    void build(const QStringList& imageTypes);

    QList<QVCriterionPtr> m_compoundCriterionArray;
    QList<QVCriterionPtr> m_simpleCriterionArray;
    QList<QVCriterionPtr> m_exifCriterionArray;
    QList<QVCriterionPtr> m_iptcCriterionArray;
};
