#include "foundation/service/command_line.h"

#include <mutex>

namespace kelp {

namespace {

struct StoredArguments {
    std::mutex lock;
    std::vector<std::string> arguments;
};

StoredArguments& stored() {
    static StoredArguments instance;
    return instance;
}

bool takes_value(std::string_view name) { return !name.empty() && name.back() == '='; }

std::string_view option_name(std::string_view name) {
    return takes_value(name) ? name.substr(0, name.size() - 1) : name;
}

bool is_special(std::string_view name) {
    return name == OptionEntry::kPositional || name == OptionEntry::kErrorHandler;
}

// The entries before the first one with an empty name.
OptionTable entries(OptionTable table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].name.empty()) return table.first(i);
    return table;
}

const OptionEntry* find_entry(OptionTable table, std::string_view name) {
    for (const auto& entry : entries(table))
        if (entry.name == name) return &entry;
    return nullptr;
}

// printf's "%.50s": at most the first 50 characters.
std::string clip(std::string_view text) { return std::string(text.substr(0, 50)); }

bool fail(OptionTable table, const std::string& text) {
    const OptionEntry* handler = find_entry(table, OptionEntry::kErrorHandler);
    if (handler && handler->handler) handler->handler(text);
    return false;
}

void call(const OptionEntry& entry, const std::string& value) {
    if (entry.handler) entry.handler(value);
}

// A value taken from the next argument: it must exist and must not begin with '-'.
bool next_value_available(const std::vector<std::string>& arguments, std::size_t i) {
    return i + 1 < arguments.size() && !(!arguments[i + 1].empty() && arguments[i + 1][0] == '-');
}

}  // namespace

void set_arguments(std::vector<std::string> arguments) {
    auto& s = stored();
    std::lock_guard guard(s.lock);
    s.arguments = std::move(arguments);
}

std::vector<std::string> stored_arguments() {
    auto& s = stored();
    std::lock_guard guard(s.lock);
    return s.arguments;
}

const OptionEntry* find_long_option(OptionTable table, std::string_view name) {
    if (name.empty()) return nullptr;
    for (const auto& entry : entries(table))
        if (option_name(entry.name).size() >= 2 && entry.name.starts_with(name)) return &entry;
    return nullptr;
}

const OptionEntry* find_short_option(OptionTable table, char c) {
    for (const auto& entry : entries(table)) {
        std::string_view name = option_name(entry.name);
        if (name.size() == 1 && name[0] == c && !is_special(entry.name)) return &entry;
    }
    return nullptr;
}

bool parse_command_line(OptionTable table, const std::vector<std::string>& arguments) {
    bool only_positional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_positional || argument.size() < 2 || argument[0] != '-') {
            const OptionEntry* handler = find_entry(table, OptionEntry::kPositional);
            if (!handler) return fail(table, "Unexpected argument \"" + clip(argument) + "\"");
            call(*handler, argument);
        } else if (argument == "--") {
            only_positional = true;
        } else if (argument[1] == '-') {
            std::string_view body = std::string_view(argument).substr(2);
            std::size_t equals = body.find('=');
            std::string_view name = body.substr(0, equals).substr(0, kMaxLongOptionName);
            const OptionEntry* entry = find_long_option(table, name);
            if (!entry) return fail(table, "Unknown option \"" + clip(name) + "\"");
            if (equals != std::string_view::npos) {
                call(*entry, std::string(body.substr(equals + 1)));
            } else if (takes_value(entry->name)) {
                if (!next_value_available(arguments, i))
                    return fail(table, "Option \"" + clip(name) + "\" must have a value");
                call(*entry, arguments[++i]);
            } else {
                call(*entry, "");
            }
        } else {
            for (std::size_t j = 1; j < argument.size(); ++j) {
                char c = argument[j];
                const OptionEntry* entry = find_short_option(table, c);
                if (!entry) return fail(table, std::string("Unknown option '") + c + "'");
                if (!takes_value(entry->name)) {
                    call(*entry, "");
                    continue;
                }
                if (j + 1 != argument.size() || !next_value_available(arguments, i))
                    return fail(table, std::string("Option '") + c + "' must have a value");
                call(*entry, arguments[++i]);
            }
        }
    }
    return true;
}

bool parse_arguments(OptionTable table) { return parse_command_line(table, stored_arguments()); }

}  // namespace kelp
