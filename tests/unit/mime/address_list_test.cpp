// The addresses of an address field, as the From comparison of protected headers needs them.
#include "platform/mime/address_list.h"

#include <gtest/gtest.h>

namespace {

using platform::mime::addrSpecSet;
using Set = std::vector<std::string>;

TEST(AddressList, AddrSpecs) {
    struct Case {
        std::string value;
        std::optional<Set> addresses;
    };

    const std::vector<Case> cases = {
        {"alice@example.org", Set{"alice@example.org"}},
        {"Alice <Alice@Example.ORG>", Set{"alice@example.org"}},
        {"\"Smith, Alice\" <a@x>, b@y (Bob)", Set{"a@x", "b@y"}},
        {"b@y, a@x, B@Y", Set{"a@x", "b@y"}},
        {"a (comment (nested) \\) still) @ x", Set{"a@x"}},
        {"\"a b\"@x", Set{"\"a b\"@x"}},
        {"<@route.example,@other.example:a@x>", Set{"a@x"}},
        {"team: a@x, Bob <b@y>;, c@z", Set{"a@x", "b@y", "c@z"}},
        {"\"hidden-recipients\": ;", Set{}},
        {"Alice\r\n <a@x>", Set{"a@x"}},
        {"", Set{}},
        {"\"unclosed <a@x>", std::nullopt},
        {"a@x (unclosed", std::nullopt},
        {"Alice <a@x", std::nullopt},
        {"Alice <a<b>@x>", std::nullopt},
        {"a@x>", std::nullopt},
        {"Alice <a@x> m@y", std::nullopt},
        {"<a@x> <m@y>", std::nullopt},
        {"<a@x>m@y, b@z", std::nullopt},
        {"<a@x> (comment) , <b@y> ;", Set{"a@x", "b@y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(addrSpecSet(c.value), c.addresses);
    }
}

}  // namespace
