/*
 * Checks sorted insertion, lookup and index comparison on small lists whose elements define their
 * own order. The list tests build shared pointers to simple elements, call the static helpers with
 * a context and a direction flag, and then look at the printed list, the answered element or the
 * index. A start list has to be sorted already in the direction passed. A second element type
 * records the context it was compared with, which shows what the group variant hands to a
 * comparison.
 */
#include "model/QVIndexObject.h"
#include "core/QVSortCompare.h"

#include <gtest/gtest.h>

namespace {

// A value with an optional tag: equal values compare 0 whatever their tags;
// an "incomparable" element answers -2 to everything.
struct Item : QVSortCompare {
    Item(int v, char t = ' ', bool incomparable = false)
        : value(v)
        , tag(t)
        , incomparable(incomparable)
    {
    }
    int sortCompare(const QVSortCompare& other, const QVariant&) const override
    {
        // The cast is unchecked, so an Item may be compared only with another Item; the lists here
        // hold nothing else.
        const auto& o = static_cast<const Item&>(other);
        // One incomparable side is enough, so swapping the two operands still gives -2.
        if (incomparable || o.incomparable)
            return -2;
        return value < o.value ? -1 : (value > o.value ? 1 : 0);
    }
    int value;
    char tag;
    bool incomparable;
};

using List = QList<std::shared_ptr<Item>>;

List make(std::initializer_list<int> values)
{
    List list;
    for (int v : values)
        list.append(std::make_shared<Item>(v));
    return list;
}

// A blank tag is left out: plain values print as "1 3", tagged ones as "1a 1b". Trimming removes
// the separator after the last element.
QString describe(const List& list)
{
    QString s;
    for (const auto& e : list)
        s += QString::number(e->value) + (e->tag == ' ' ? QString() : QString(QLatin1Char(e->tag))) + QLatin1Char(' ');
    return s.trimmed();
}

} // namespace

TEST(SortAdd, InsertsAtItsPlaceInBothDirections)
{
    struct Case {
        std::initializer_list<int> start;
        int value;
        bool descending;
        const char* expected;
    };
    // Each start list is in the order its flag names. The rows cover an empty list, a place in the
    // middle, both ends and an equal value.
    const Case cases[] = {
        {{}, 5, false, "5"},
        {{1, 3}, 2, false, "1 2 3"},
        {{3, 1}, 2, true, "3 2 1"},
        {{1, 3}, 0, false, "0 1 3"},
        {{1, 3}, 9, false, "1 3 9"},
        {{9, 7, 5, 3, 1}, 4, true, "9 7 5 4 3 1"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 6, false, "1 2 3 4 5 6 7 8"}, // equal: not added
    };
    for (const Case& c : cases) {
        List list = make(c.start);
        QVSortAdd::sortAddObject(list, std::make_shared<Item>(c.value), QVariant(), c.descending, false);
        EXPECT_EQ(describe(list), QString::fromLatin1(c.expected)) << c.value;
    }
}

TEST(SortAdd, EqualElements)
{
    // Equal elements keep their order of arrival in both directions: a new one goes behind those
    // already there, so descending does not mirror the tags.
    for (bool descending : {false, true}) {
        List list;
        for (char t : {'a', 'b', 'c', 'd'})
            QVSortAdd::sortAddObject(list, std::make_shared<Item>(1, t), QVariant(), descending, true);
        EXPECT_EQ(describe(list), QStringLiteral("1a 1b 1c 1d")) << descending;

        // Without addOrderedSame the equal element is answered and nothing is added.
        const auto other = std::make_shared<Item>(1, 'z');
        const auto answer = QVSortAdd::sortAddObject(list, other, QVariant(), descending, false);
        // Any of the four equal elements may be the answer, so the test asks only that it is not
        // the new one and has value 1.
        EXPECT_NE(answer, other);
        EXPECT_EQ(answer->value, 1);
        EXPECT_EQ(list.size(), 4);

        // An element already in the list is answered and changes nothing.
        EXPECT_EQ(QVSortAdd::sortAddObject(list, list.at(2), QVariant(), descending, true), list.at(2));
        // Still four although equal elements were allowed this time: being the same object counts
        // before being equal.
        EXPECT_EQ(list.size(), 4);
    }
}

TEST(SortAdd, IncomparableElements)
{
    List ascending;
    List descending;
    // An answer of -2 is not taken as equal, so all three are added even with the last flag false.
    // Ascending puts each newcomer in front (a, then b a, then c b a); descending puts it at the
    // end.
    for (char t : {'a', 'b', 'c'}) {
        QVSortAdd::sortAddObject(ascending, std::make_shared<Item>(0, t, true), QVariant(), false, false);
        QVSortAdd::sortAddObject(descending, std::make_shared<Item>(0, t, true), QVariant(), true, false);
    }
    EXPECT_EQ(describe(ascending), QStringLiteral("0c 0b 0a"));
    EXPECT_EQ(describe(descending), QStringLiteral("0a 0b 0c"));
}

TEST(SortFind, FindsEqualOrAnswersNotFound)
{
    // The sought Item is a new object, so a hit rests on comparing values: 5 is found at index 2.
    // The misses cover a gap, a value past the end and an empty list.
    const List list = make({1, 3, 5, 7});
    EXPECT_EQ(QVSortFind::sortIndexOfObject(list, std::make_shared<Item>(5), QVariant(), false), 2);
    EXPECT_EQ(QVSortFind::sortIndexOfObject(list, list.at(0), QVariant(), false), 0);
    EXPECT_EQ(QVSortFind::sortIndexOfObject(list, std::make_shared<Item>(4), QVariant(), false), QVNotFound);
    EXPECT_EQ(QVSortFind::sortIndexOfObject(list, std::make_shared<Item>(99), QVariant(), false), QVNotFound);
    EXPECT_EQ(QVSortFind::sortIndexOfObject(List(), std::make_shared<Item>(1), QVariant(), false), QVNotFound);
    const List reversed = make({7, 5, 3, 1});
    EXPECT_EQ(QVSortFind::sortIndexOfObject(reversed, std::make_shared<Item>(3), QVariant(), true), 2);
}

namespace {
struct Group {
    int value;
    QVariant first;
    // Mutable because the const comparison writes to it. It stays invalid in a group that was
    // never asked to compare.
    mutable QVariant lastContext;
    int sortCompare(const Group& other, const QVariant& context) const
    {
        lastContext = context;
        return value < other.value ? -1 : (value > other.value ? 1 : 0);
    }
    QVariant firstImageFileItemVariant() const { return first; }
};
} // namespace

TEST(SortAddGroup, ContextPerProbe)
{
    QList<std::shared_ptr<Group>> groups;
    for (int v : {1, 5, 9})
        groups.append(std::make_shared<Group>(Group{v, QVariant(v * 10), {}}));

    // Plain levels: each probe sees only the direction.
    QVSortAddGroup::sortAddGroup(groups, std::make_shared<Group>(Group{4, {}, {}}),
                                 QVariantMap{{QStringLiteral("other"), 1}}, false, false);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups.at(1)->value, 4);
    // The new 4 now stands between 1 at index 0 and 5 at index 2. The search need not have asked
    // both, and an unasked group gives an empty map, so the other one is read.
    const QVariantMap seen = groups.at(0)->lastContext.toMap().isEmpty() ? groups.at(2)->lastContext.toMap()
                                                                         : groups.at(0)->lastContext.toMap();
    // The caller's "other" entry is gone: the context is built afresh, with isAscending as the
    // reverse of the descending flag.
    EXPECT_EQ(seen, (QVariantMap{{QStringLiteral("isAscending"), true}}));

    // Duplicate levels: the probed group's first photo is in the probe's context.
    const auto x = std::make_shared<Group>(Group{9, {}, {}});
    const auto found = QVSortAddGroup::sortAddGroup(
        groups, x, QVariantMap{{QStringLiteral("isDuplicateGroup"), true}}, false, false);
    EXPECT_EQ(found->value, 9);
    // The listed group 9 was made with 9 * 10 as its first photo, while x has none, so 90 can come
    // only from the listed group.
    EXPECT_EQ(found->lastContext.toMap().value(QStringLiteral("selfImageFileItem")).toInt(), 90);
}

// The payloads differ in type and content, yet equal indexes compare as 0. Otherwise the results
// are exactly 1 and -1, with a negative index below a positive one.
TEST(IndexObject, ComparesByIndexOnly)
{
    const auto a = QVIndexObject::qvIndexObjectWithIndex(3, QStringLiteral("a"));
    const auto b = QVIndexObject::qvIndexObjectWithIndex(3, 42);
    const auto c = QVIndexObject::qvIndexObjectWithIndex(-7, QVariant());
    EXPECT_EQ(a->sortCompare(*b, QVariant()), 0);
    EXPECT_EQ(a->sortCompare(*c, QVariant()), 1);
    EXPECT_EQ(c->sortCompare(*a, QVariant()), -1);
}
