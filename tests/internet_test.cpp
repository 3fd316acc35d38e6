// Which flags name a way in over the internet, and which entries count as
// reached over the internet.
#include "internet.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvex;

TEST(InternetFlag, WholeFlagNameUpToItsValueInAnyCase) {
    struct Case {
        const char* flags;
        bool internet;
    } cases[] = {
        {"IBN", true},
        {"IFC", true},
        {"IFT", true},
        {"ITN", true},
        {"IVM", true},
        {"INA", true},
        {"IP", true},
        {"ibn", true},
        {"Itn", true},
        {"IBN:24554", true},
        {"INA:bbs.example.net", true},
        {"INA:", true},            // a value may be empty
        {"ip:10.0.0.1", true},
        {"CM,XA,IFC", true},       // anywhere among the flags
        {"CM,,IVM", true},         // an empty flag in between
        {"U,MY,IBN", true},        // behind the user flags too
        {"", false},
        {"CM,XA,V32B", false},
        {"IBNX", false},           // only begins with a name
        {"IBNX:24554", false},
        {"IPV6", false},
        {"XIBN", false},           // only ends with one
        {"IB", false},
        {"I", false},
        {"ICM", false},
        {"INAX:IBN", false},       // a name in the value does not count
        {"ZT:IBN", false},
        {"IBN ", false},           // the line processor has removed white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(has_internet_flag(c.flags), c.internet);
    }
}

TEST(InternetEntry, NoDialableNumberNoOverrideNoHoldAndAnInternetFlag) {
    struct Case {
        const char* name;
        const char* phone;
        bool overridden, hold;
        const char* flags;
        bool internet;
    } cases[] = {
        {"unpublished with binkp", "-Unpublished-", false, false, "CM,IBN", true},
        {"written without dashes", "Unpublished", false, false, "ITN:2323", true},
        {"no phone at all", "", false, false, "INA:bbs.example.net", true},
        {"a dialable number", "1-555-0101", false, false, "IBN", false},
        {"a dialable number from an override", "1-555-0101", true, false, "IBN", false},
        {"an override that is no number", "-Unpublished-", true, false, "IBN", false},
        {"a Hold line", "-Unpublished-", false, true, "IBN", false},
        {"no internet flag", "-Unpublished-", false, false, "CM,IBNX", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeEntry e;
        e.phone = c.phone;
        e.hold = c.hold;
        EXPECT_EQ(is_internet_entry(e, c.overridden, c.flags), c.internet);
    }
}

}  // namespace
