// The option parser: long prefixes, short groups, values, positional arguments and the errors.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/service/command_line.h"

namespace kelp {
namespace {

// An option table whose handlers write down "name:value" in the order they were called.
class RecordingTable {
public:
    // The handlers capture this, so a table must stay where it was built: a copy's entries would
    // still write into the original's calls_ and error_.
    explicit RecordingTable(std::vector<std::string> names) {
        for (auto& name : names) {
            // Both the positional and the error entry are known by special names. The positional
            // one is recorded as "arg", which keeps the expected lists readable.
            std::string label = name == OptionEntry::kPositional ? "arg" : name;
            // An error text goes to error_ and not to calls_, so a case can check separately which
            // handlers ran before the error.
            if (name == OptionEntry::kErrorHandler)
                entries_.push_back({name, [this](const std::string& t) { error_ = t; }});
            else
                entries_.push_back({name, [this, label](const std::string& v) {
                                        calls_.push_back(label + ":" + v);
                                    }});
        }
    }

    // Puts a program name in front, as in argv, which the parser passes over: with an empty list
    // nothing is called and the parse succeeds, although the table has no positional handler to
    // take "kelp".
    bool parse(std::vector<std::string> args) {
        args.insert(args.begin(), "kelp");
        return parse_command_line(entries_, args);
    }

    std::vector<OptionEntry> entries_;
    std::vector<std::string> calls_;
    std::string error_;
};

// The order matters, because a shortened long name selects the first match: "verbose" stands
// before "version", so "--ver" means verbose, and "start" before "stop" decides "--st". A trailing
// '=' marks an option that needs a value, and a name of one character is a short option.
const std::vector<std::string> standard_names = {
    "verbose", "v", "version", "config=", "c=", "start", "stop", std::string(OptionEntry::kErrorHandler)};

struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> calls;
    // Empty when no error is expected; the whole text is compared, not a part of it.
    std::string error;
};

// GoogleTest finds this overload by its argument type and prints a failing case as the command
// line it stands for, instead of as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "kelp";
    for (const auto& a : c.args) *os << ' ' << a;
}

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

// Checks the answer, the handler calls in their order and the error text together, since a failed
// parse may already have run some handlers.
TEST_P(ParseCommandLine, CallsHandlersAndReportsErrors) {
    const ParseCase& c = GetParam();
    RecordingTable table(standard_names);
    EXPECT_EQ(table.parse(c.args), c.ok);
    EXPECT_EQ(table.calls_, c.calls);
    EXPECT_EQ(table.error_, c.error);
}

// Longer than the 31 characters of an unknown long name that the error text repeats; the case
// below expects the rest to be cut off.
const std::string long_name(40, 'x');

// Some cases turn on one rule each. "--c" finds "config=", not the short entry "c=", and the error
// repeats the name as typed. "--conf=a=b" splits at the first '=', so the value is "a=b". In
// "--config -v" the next argument begins with '-', so it is not taken as the value. In "-cv file"
// the 'c' needs a value but is not last in its group, so the parse fails before any handler runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLine,
    ::testing::Values(
        // Long options select the first entry, in table order, that begins with the given name.
        ParseCase{{"--ver"}, true, {"verbose:"}, ""},
        ParseCase{{"--vers"}, true, {"version:"}, ""},
        ParseCase{{"--version"}, true, {"version:"}, ""},
        ParseCase{{"--st"}, true, {"start:"}, ""},
        ParseCase{{"--sto"}, true, {"stop:"}, ""},
        ParseCase{{"--c"}, false, {}, "Option \"c\" must have a value"},
        ParseCase{{"-v"}, true, {"v:"}, ""},
        // Values: after '=', or the next argument.
        ParseCase{{"--config=kelp.cfg"}, true, {"config=:kelp.cfg"}, ""},
        ParseCase{{"--config", "kelp.cfg"}, true, {"config=:kelp.cfg"}, ""},
        ParseCase{{"--conf=a=b"}, true, {"config=:a=b"}, ""},
        ParseCase{{"--config="}, true, {"config=:"}, ""},
        ParseCase{{"--verbose=yes"}, true, {"verbose:yes"}, ""},
        ParseCase{{"-c", "file"}, true, {"c=:file"}, ""},
        // Short groups: each character in turn; a value option must come last.
        ParseCase{{"-vc", "file"}, true, {"v:", "c=:file"}, ""},
        ParseCase{{"-vv"}, true, {"v:", "v:"}, ""},
        // Errors; the handlers before the error have run.
        ParseCase{{"--config"}, false, {}, "Option \"config\" must have a value"},
        ParseCase{{"--config", "-v"}, false, {}, "Option \"config\" must have a value"},
        ParseCase{{"-cv", "file"}, false, {}, "Option 'c' must have a value"},
        ParseCase{{"-vc"}, false, {"v:"}, "Option 'c' must have a value"},
        ParseCase{{"-c", "-v"}, false, {}, "Option 'c' must have a value"},
        ParseCase{{"-x"}, false, {}, "Unknown option 'x'"},
        ParseCase{{"-vx", "-v"}, false, {"v:"}, "Unknown option 'x'"},
        ParseCase{{"--verbose", "--nothing"}, false, {"verbose:"}, "Unknown option \"nothing\""},
        ParseCase{{"--verbosely"}, false, {}, "Unknown option \"verbosely\""},
        ParseCase{{"--=x"}, false, {}, "Unknown option \"\""},
        ParseCase{{"--" + long_name}, false, {}, "Unknown option \"" + long_name.substr(0, 31) + "\""},
        ParseCase{{"file"}, false, {}, "Unexpected argument \"file\""},
        ParseCase{{"-"}, false, {}, "Unexpected argument \"-\""},
        ParseCase{{"--", "-v"}, false, {}, "Unexpected argument \"-v\""},
        ParseCase{{std::string(60, 'a')}, false, {}, "Unexpected argument \"" + std::string(50, 'a') + "\""},
        // No arguments at all.
        ParseCase{{}, true, {}, ""}));

TEST(ParseCommandLine, PositionalArgumentsGoToTheirHandler) {
    auto names = standard_names;
    names.push_back(std::string(OptionEntry::kPositional));
    RecordingTable table(names);
    // A lone "-" is an ordinary argument. The first "--" ends the options and is not passed on
    // itself; after it "-x" and even a second "--" go to the positional handler.
    EXPECT_TRUE(table.parse({"a", "-v", "-", "--", "-x", "--", "b"}));
    EXPECT_EQ(table.calls_, (std::vector<std::string>{"arg:a", "v:", "arg:-", "arg:-x", "arg:--", "arg:b"}));
}

TEST(ParseCommandLine, WithoutAnErrorHandlerAnErrorOnlyAnswersFalse) {
    RecordingTable table({"v"});
    EXPECT_FALSE(table.parse({"-x"}));
    EXPECT_TRUE(table.calls_.empty());
}

TEST(ParseCommandLine, TableEndsAtTheFirstEntryWithoutAName) {
    // The empty name stops the search, so "x" behind it is unknown, while "v" in front of it still
    // works.
    RecordingTable table({"v", "", "x"});
    EXPECT_FALSE(table.parse({"-x"}));
    EXPECT_TRUE(table.parse({"-v"}));
}

TEST(FindOption, ShortAndLongEntriesAreKeptApart) {
    RecordingTable table({"c=", "config=", "v", std::string(OptionEntry::kPositional),
                          std::string(OptionEntry::kErrorHandler)});
    OptionTable t = table.entries_;
    EXPECT_EQ(find_short_option(t, 'c'), &t[0]);
    // "c=" stands earlier in the table and also begins with "c", but a long search passes over
    // entries of one character.
    EXPECT_EQ(find_long_option(t, "c"), &t[1]);
    EXPECT_EQ(find_long_option(t, "v"), nullptr);
    // Every name begins with the empty text, so without a rule of its own this search would return
    // the first long entry.
    EXPECT_EQ(find_long_option(t, ""), nullptr);
    // The positional and error entries are in this table, yet neither of these control characters
    // finds an entry, so typed text cannot reach them as short options.
    EXPECT_EQ(find_short_option(t, '\x01'), nullptr);
    EXPECT_EQ(find_short_option(t, '\x02'), nullptr);
}

TEST(StoredArguments, ParseArgumentsReadsTheStoredVector) {
    RecordingTable table(standard_names);
    // The stored vector includes the program name, which parse_arguments skips just as
    // parse_command_line does. The vector is not part of the table, so a later test that relies on
    // it has to set its own.
    set_arguments({"kelp", "-v", "--config=x"});
    EXPECT_EQ(stored_arguments(), (std::vector<std::string>{"kelp", "-v", "--config=x"}));
    EXPECT_TRUE(parse_arguments(table.entries_));
    EXPECT_EQ(table.calls_, (std::vector<std::string>{"v:", "config=:x"}));
}

}  // namespace
}  // namespace kelp
