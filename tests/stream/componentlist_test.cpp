/*
 * Checks TComponentList against live components watched through QPointer, so a test can see
 * whether a component was destroyed without touching a dangling pointer. An owning list deletes
 * its members on Clear or on its own destruction, once per component, even when a component is
 * listed twice or is also owned by another listed component. A list without ownership leaves every
 * member alive. When a listed component is deleted elsewhere, all of its entries leave the list at
 * once, and the dropped callback receives how many went.
 */
#include "base/Exception.h"
#include "stream/Component.h"
#include "stream/ComponentList.h"

#include <QPointer>
#include <gtest/gtest.h>

// The framework's component list: entries leave by themselves when their
// component is destroyed elsewhere; an owning list destroys its components.
namespace {

struct Three
{
    // Each QPointer turns null once its component is deleted, by the list or by another owner,
    // which is what the checks below read.
    QPointer<TComponent> a{new TComponent}, b{new TComponent}, c{new TComponent};
    ~Three()
    {
        // Deleting a null pointer does nothing, so components the list already destroyed are
        // skipped here.
        delete a.data();
        delete b.data();
        delete c.data();
    }
};

TEST(ComponentListTest, OwningListDestroysItsComponentsOnce)
{
    Three three;
    // b is owned by a as well, and c is listed twice: each goes exactly once.
    three.b->setParent(three.a.data());
    {
        TComponentList list(true);
        EXPECT_EQ(list.Add(three.a), 0);
        EXPECT_EQ(list.Add(three.b), 1);
        EXPECT_EQ(list.Add(three.c), 2);
        EXPECT_EQ(list.Add(three.c), 3);
        EXPECT_EQ(list.Count(), 4);
        EXPECT_EQ(list.IndexOf(three.c), 2);
    }
    EXPECT_TRUE(three.a.isNull() && three.b.isNull() && three.c.isNull());

    Three more;
    TComponentList list(true);
    try {
        list.Add(nullptr);
        ADD_FAILURE() << "a null component listed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Une liste de composants ne peut pas contenir un composant nul"));
    }
    list.Add(more.a);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(more.a.isNull());
}

TEST(ComponentListTest, ListWithoutOwnershipLeavesItsComponentsAlive)
{
    Three three;
    {
        TComponentList list(false);
        list.Add(three.a);
        list.Add(three.b);
        list.Clear();
        list.Add(three.c);
    }
    EXPECT_FALSE(three.a.isNull() || three.b.isNull() || three.c.isNull());
}

TEST(ComponentListTest, ComponentDestroyedElsewhereLeavesAtOnce)
{
    for (const bool owns : {true, false}) {
        Three three;
        TComponentList list(owns);
        int dropped = 0;
        list.SetOnDropped([&dropped](int count) { dropped += count; });
        list.Add(three.a);
        list.Add(three.b);
        list.Add(three.a);
        list.Add(three.c);
        // a holds two entries (indexes 0 and 2), so one deletion removes both, leaves b and c at 0
        // and 1, and the callback receives a total of 2.
        delete three.a.data();
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Items(0), three.b.data());
        EXPECT_EQ(list.Items(1), three.c.data());
        EXPECT_EQ(dropped, 2);
        delete three.c.data();
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(dropped, 3);
    }
}

} // namespace
