#pragma once

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <limits>
#include <memory>

// The ordering protocol of photos, groups and index pairs. An element
// answers, about itself against `other`: -1 it sorts before `other` in
// ascending order, 0 equal, 1 after, -2 the two cannot be compared. The
// direction of a sort is never part of the comparison: the list operations
// below take it as an argument.
class QVSortCompare {
public:
    virtual ~QVSortCompare() = default;
    virtual int sortCompare(const QVSortCompare& other, const QVariant& context) const = 0;
};

// The index that lookups answer when nothing matches.
inline constexpr qint64 QVNotFound = std::numeric_limits<qint64>::max();

namespace QVSortDetail {

enum class Step { Right, Left, Found };

// One probe of the bisection shared by insertion and lookup: where to go for
// the comparison answer `c` of the probed element against the new one.
inline Step stepFor(int c, bool descending, bool addOrderedSame)
{
    if (c == 0)
        return addOrderedSame ? Step::Right : Step::Found;
    if (c == -1)
        return descending ? Step::Left : Step::Right;
    return descending ? Step::Right : Step::Left;
}

// Runs the bisection over `list` for `x`. `compare(e)` answers the probed
// element `e` against `x`. Answers the index where `x` belongs with
// `found` false, or the index of the equal or identical element with
// `found` true.
template <typename T, typename Compare>
qsizetype bisect(const QList<std::shared_ptr<T>>& list, const std::shared_ptr<T>& x, bool descending,
                 bool addOrderedSame, Compare compare, bool& found)
{
    found = false;
    const qsizetype n = list.size();
    if (n == 0)
        return 0;
    qsizetype low = 0;
    qsizetype high = n;
    for (;;) {
        const qsizetype mid = (low + high) / 2;
        const std::shared_ptr<T>& e = list.at(mid);
        if (e == x) {
            found = true;
            return mid;
        }
        switch (stepFor(compare(e), descending, addOrderedSame)) {
        case Step::Found:
            found = true;
            return mid;
        case Step::Right:
            low = (low == mid) ? high : mid;
            if (low == high)
                return high;
            break;
        case Step::Left:
            if (low == mid)
                return low;
            high = mid;
            break;
        }
    }
}

} // namespace QVSortDetail

// Sorted insertion: the list must already be in the order that the same
// comparison, context and direction give.
namespace QVSortAdd {

// Inserts `x` at its place found by bisection and answers it; answers the
// element found instead when `x` is already in the list, or when an equal
// element is there and `addOrderedSame` is false. With `addOrderedSame`, `x`
// goes after its equals. `descending` reverses the order.
template <typename T>
std::shared_ptr<T> sortAddObject(QList<std::shared_ptr<T>>& list, const std::shared_ptr<T>& x,
                                 const QVariant& context, bool descending, bool addOrderedSame)
{
    bool found = false;
    const qsizetype index = QVSortDetail::bisect(
        list, x, descending, addOrderedSame,
        [&](const std::shared_ptr<T>& e) { return e->sortCompare(*x, context); }, found);
    if (found)
        return list.at(index);
    list.insert(index, x);
    return x;
}

} // namespace QVSortAdd

namespace QVSortAddGroup {

// The same bisection for groups of one tree level. When the context holds
// "isDuplicateGroup" as true each probe compares with its own copy of the
// context in which "selfImageFileItem" is the probed group's first photo
// (G::firstImageFileItemVariant(), invalid when it has none); otherwise each
// probe gets a new context holding only "isAscending".
template <typename G>
std::shared_ptr<G> sortAddGroup(QList<std::shared_ptr<G>>& list, const std::shared_ptr<G>& x,
                                const QVariantMap& context, bool descending, bool addOrderedSame)
{
    const bool duplicates = context.value(QStringLiteral("isDuplicateGroup")).toBool();
    const QVariant plain = QVariantMap{{QStringLiteral("isAscending"), !descending}};
    bool found = false;
    const qsizetype index = QVSortDetail::bisect(
        list, x, descending, addOrderedSame,
        [&](const std::shared_ptr<G>& e) {
            if (!duplicates)
                return e->sortCompare(*x, plain);
            QVariantMap probe = context;
            const QVariant first = e->firstImageFileItemVariant();
            if (first.isValid())
                probe.insert(QStringLiteral("selfImageFileItem"), first);
            return e->sortCompare(*x, QVariant(probe));
        },
        found);
    if (found)
        return list.at(index);
    list.insert(index, x);
    return x;
}

} // namespace QVSortAddGroup

namespace QVSortFind {

// The index of the element that is `x` or equals it, QVNotFound when none.
template <typename T>
qint64 sortIndexOfObject(const QList<std::shared_ptr<T>>& list, const std::shared_ptr<T>& x,
                         const QVariant& context, bool descending)
{
    bool found = false;
    const qsizetype index = QVSortDetail::bisect(
        list, x, descending, false, [&](const std::shared_ptr<T>& e) { return e->sortCompare(*x, context); },
        found);
    return found ? static_cast<qint64>(index) : QVNotFound;
}

} // namespace QVSortFind
