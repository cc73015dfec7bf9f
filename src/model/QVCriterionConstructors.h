/*
 * Gives a criterion subclass factories that return its own type, so callers can use setters such
 * as setDataType without a cast. They hide the functions of the same names in Base and pass
 * Derived to its makeCriterion, which needs Derived to be default constructible and to have
 * setName and addChild.
 */
#pragma once

#include "model/QVCriterion.h"

// The constructors of QVCriterion for a subclass `Derived` of `Base`, making
// instances of `Derived`.
template <typename Derived, typename Base>
class QVCriterionConstructors : public Base {
public:
    static std::shared_ptr<Derived> criterion() { return Base::template makeCriterion<Derived>(QString(), {}); }
    static std::shared_ptr<Derived> criterionWithName(const QString& name)
    {
        return Base::template makeCriterion<Derived>(name, {});
    }
    static std::shared_ptr<Derived> criterionWithName(const QString& name,
                                                      std::initializer_list<QVCriterionPtr> children)
    {
        return Base::template makeCriterion<Derived>(name, Base::childrenUpToNull(children));
    }
    static std::shared_ptr<Derived> criterionWithNameChildArray(const QString& name,
                                                                const QList<QVCriterionPtr>& children)
    {
        return Base::template makeCriterion<Derived>(name, children);
    }
};
