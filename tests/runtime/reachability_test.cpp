// The reachability flag every reader relies on: online until told otherwise, and a notification only
// when the value changes.

#include "fake_reachability.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using quenvarel::Reachability;
using quenvarel::testing::FakeReachability;

TEST(Reachability, StartsOnlineAndNotifiesOnlyChanges) {
    FakeReachability reachability;
    QSignalSpy changes(&reachability, &Reachability::isOnlineChanged);
    EXPECT_TRUE(reachability.isOnline());

    // From the initial true, only the second, fourth and sixth values differ from the one before:
    // false, true, false.
    for (const bool online : {true, false, false, true, true, false}) {
        reachability.setOnline(online);
        EXPECT_EQ(reachability.isOnline(), online);
    }
    // Stops the test on a wrong count, since the lines below index the recorded signals.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
    EXPECT_EQ(changes.at(1).at(0).toBool(), true);
    EXPECT_EQ(changes.at(2).at(0).toBool(), false);
}

TEST(Reachability, IsABindablePropertyForTheViews) {
    FakeReachability reachability;
    // Looks the property up by name, as a binding would, so renaming it or its notify signal fails
    // here even if the C++ callers still compile.
    const auto property =
        reachability.metaObject()->property(reachability.metaObject()->indexOfProperty("isOnline"));
    ASSERT_TRUE(property.isValid());
    EXPECT_EQ(property.notifySignal().name(), "isOnlineChanged");
    reachability.setOnline(false);
    EXPECT_EQ(property.read(&reachability), QVariant(false));
}
