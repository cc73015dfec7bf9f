// The folder history: back, forward and pushing after going back.

#include "mainwindow/QVPathHistory.h"

#include <gtest/gtest.h>

namespace {

QVariantList entry(qint64 aliasId) { return {QVariantMap{{"AliasId", aliasId}}}; }

TEST(PathHistory, EmptyAndSingleEntryCannotMove)
{
    QVPathHistory history;
    EXPECT_TRUE(history.needPush());
    EXPECT_FALSE(history.canBack());
    EXPECT_FALSE(history.canForward());
    EXPECT_TRUE(history.back().isEmpty());
    EXPECT_TRUE(history.forward().isEmpty());
    EXPECT_EQ(history.position(), -1);

    history.pushPathDictionaryArray(entry(1));
    EXPECT_EQ(history.position(), 0);
    EXPECT_FALSE(history.canBack());
    EXPECT_FALSE(history.canForward());
    history.pushPathDictionaryArray(entry(2));
    EXPECT_TRUE(history.canBack());
    EXPECT_FALSE(history.canForward());
}

TEST(PathHistory, PushingAfterGoingBackDropsTheEntriesAhead)
{
    QVPathHistory history;
    for (qint64 id : {1, 2, 3})
        history.pushPathDictionaryArray(entry(id));
    EXPECT_EQ(history.back(), entry(2));
    EXPECT_EQ(history.back(), entry(1));
    // At the first entry back answers none and stays.
    EXPECT_TRUE(history.back().isEmpty());
    EXPECT_EQ(history.position(), 0);
    EXPECT_TRUE(history.canForward());
    EXPECT_EQ(history.forward(), entry(2));
    EXPECT_EQ(history.back(), entry(1));

    history.pushPathDictionaryArray(entry(4));
    EXPECT_EQ(history.pathArray(), (QList<QVariantList>{entry(1), entry(4)}));
    EXPECT_EQ(history.position(), 1);
    EXPECT_FALSE(history.canForward());

    // Entries are not merged: the same folder again is a new entry.
    history.pushPathDictionaryArray(entry(4));
    EXPECT_EQ(history.pathArray().size(), 3);
}

} // namespace
