#pragma once

#include <QObject>
#include <QTest>

#include <functional>
#include <vector>

namespace kestrune::test {

/// Test classes register themselves so one executable per area can run several of them.
struct Registry
{
    using Factory = std::function<QObject *()>;
    static std::vector<std::pair<const char *, Factory>> &entries();
    static int add(const char *name, Factory factory);
};

} // namespace kestrune::test

#define KESTRUNE_TEST(Class)                                                                       \
    static const int kestrune_test_registered_##Class =                                            \
        ::kestrune::test::Registry::add(#Class, [] { return new Class; });
