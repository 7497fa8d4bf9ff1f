// main() of every test program: runs the test class its first argument names.
#include "TestMain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace ostrel::testing {

namespace {

std::map<std::string, TestRunner> &tests()
{
    static std::map<std::string, TestRunner> table;
    return table;
}

const char *current = "";

} // namespace

const char *currentTestClass()
{
    return current;
}

bool registerTest(const char *name, TestRunner run)
{
    if (!tests().emplace(name, run).second) {
        std::fprintf(stderr, "two test classes named %s in one program\n", name);
        std::abort();
    }
    return true;
}

} // namespace ostrel::testing

int main(int argc, char **argv)
{
    const auto &tests = ostrel::testing::tests();
    const auto found = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "usage: %s CLASS [test arguments]\nclasses:\n", argv[0]);
        for (const auto &[name, run] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    ostrel::testing::current = argv[1];
    // The class name goes; the rest are the test's own arguments.
    std::memmove(argv + 1, argv + 2, sizeof(char *) * (argc - 1));
    return found->second(argc - 1, argv);
}
