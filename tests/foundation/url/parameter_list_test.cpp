// The ordered query parameters of URLs and url-encoded form bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/url/parameter_list.h"

using namespace kelp;

namespace {

std::vector<Parameter> pairs_of(const ParameterList& list) { return {list.begin(), list.end()}; }

}  // namespace

TEST(ParameterList, ParseTable) {
    const struct {
        std::string text;
        std::vector<Parameter> pairs;
    } cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2&b", {{"a", "2"}, {"b", ""}}},            // repeated name keeps its place
        {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},  // empty piece gives an empty name
        {"a=1&", {{"a", "1"}}},                            // a trailing '&' adds nothing
        {"x=a=b", {{"x", "a=b"}}},                         // split at the first '='
        {"a+b=x%26y&%3D=%zz", {{"a b", "x&y"}, {"=", "_"}}},
    };
    for (const auto& c : cases) {
        ParameterList list;
        list.parse(c.text);
        EXPECT_EQ(pairs_of(list), c.pairs) << c.text;
    }
}

TEST(ParameterList, ToTextEncodesNamesAndValues) {
    ParameterList list;
    list.set("a b", "x&y");
    EXPECT_EQ(list.to_text(), "a+b=x%26y");
    list.set("empty", "");
    list.set("q", "1+1=2");
    EXPECT_EQ(list.to_text(), "a+b=x%26y&empty=&q=1%2B1%3D2");

    ParameterList again;
    again.parse(list.to_text());
    EXPECT_EQ(again, list);
}

TEST(ParameterList, FindGetSetAndRemoveEmpty) {
    ParameterList list;
    list.parse("a=1&B=&c=3&d=");
    ASSERT_NE(list.find("a"), nullptr);
    EXPECT_EQ(list.find("a")->value, "1");
    EXPECT_EQ(list.find("b"), nullptr);  // names are case-sensitive
    EXPECT_EQ(list.get("c", "x"), "3");
    EXPECT_EQ(list.get("B", "x"), "");   // present with an empty value
    EXPECT_EQ(list.get("zz", "x"), "x");

    list.set("c", "30");
    list.set("e", "5");
    EXPECT_EQ(list.to_text(), "a=1&B=&c=30&d=&e=5");

    list.remove_empty();
    EXPECT_EQ(pairs_of(list), (std::vector<Parameter>{{"a", "1"}, {"c", "30"}, {"e", "5"}}));
}
