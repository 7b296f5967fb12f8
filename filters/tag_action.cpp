#include "filters/tag_action.h"

#include <vector>

#include "filtering/core/filter_instance.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// An argument of a rule between the quotes that parse_tag_rule reads it back from: double
// quotes, or apostrophes when it holds a double quote. One that holds both came without
// quotes (and so without blanks) and is written that way.
std::string quoted(std::string_view text) {
    if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    return std::string(text);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The arguments of a rule: blank-separated, or running from a quote to the same quote.
// False for an argument whose closing quote is missing.
bool split_arguments(std::string_view text, std::vector<std::string>& arguments) {
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) return true;
        const char quote = text[at];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = text.find(quote, at + 1);
            if (close == std::string_view::npos) return false;
            arguments.emplace_back(text.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            std::size_t end = at;
            while (end < text.size() && !is_blank(text[end])) ++end;
            arguments.emplace_back(text.substr(at, end - at));
            at = end;
        }
    }
}

}  // namespace

std::string StripTagAction::describe() const { return tag() + ": strip"; }

bool StripTagAction::apply(HtmlTag& tag, int&, const FilterInstance& instance) {
    if (instance.logging()) instance.log_action("deleted", tag.to_string());
    return true;
}

std::string DeleteTagAction::describe() const { return tag() + ": delete"; }

bool DeleteTagAction::apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) {
    switch (tag.form()) {
    case HtmlTag::start_form:
        ++deletion_count;
        if (depth_++ == 0 && instance.logging()) instance.log_action("deleted", tag.to_string());
        return false;
    case HtmlTag::end_form:
        if (deletion_count > 0) --deletion_count;
        if (depth_ == 0) return false;
        --depth_;
        return true;
    default:
        // A self-closed or void tag is a whole element; inside one being deleted the count
        // drops it.
        if (depth_ != 0) return false;
        if (instance.logging()) instance.log_action("deleted", tag.to_string());
        return true;
    }
}

std::string SetAttrTagAction::describe() const {
    return tag() + ": setattr " + quoted(attribute_) + " " + quoted(value_);
}

bool SetAttrTagAction::apply(HtmlTag& tag, int&, const FilterInstance& instance) {
    if (!tag.is_start_tag()) return false;
    if (!instance.logging()) {
        tag.set_attribute(attribute_, value_, '"');
        return false;
    }
    const std::string before = tag.to_string();
    tag.set_attribute(attribute_, value_, '"');
    const std::string after = tag.to_string();
    if (after != before) instance.log_action("changed", before, "to", after);
    return false;
}

std::string DelAttrTagAction::describe() const { return tag() + ": delattr " + quoted(attribute_); }

bool DelAttrTagAction::apply(HtmlTag& tag, int&, const FilterInstance& instance) {
    if (!tag.is_start_tag()) return false;
    if (!instance.logging()) {
        tag.remove_attribute(attribute_);
        return false;
    }
    const std::string before = tag.to_string();
    tag.remove_attribute(attribute_);
    const std::string after = tag.to_string();
    if (after != before) instance.log_action("changed", before, "to", after);
    return false;
}

TagActionMap::TagActionMap(const TagActionMap& other) {
    clear_index();
    for (const auto& [name, action] : other.actions_) index(*actions_.emplace(name, action->clone())->second);
}

TagActionMap& TagActionMap::operator=(const TagActionMap& other) {
    if (this != &other) {
        TagActionMap copy(other);
        actions_.swap(copy.actions_);
        groups_.swap(copy.groups_);
        slots_ = copy.slots_;
        lengths_by_first_ = copy.lengths_by_first_;
        deletion_count_ = 0;
    }
    return *this;
}

void TagActionMap::add(std::unique_ptr<TagAction> action) {
    if (!action) return;
    std::string name = action->tag();
    index(*actions_.emplace(std::move(name), std::move(action))->second);
}

void TagActionMap::clear() {
    actions_.clear();
    clear_index();
    deletion_count_ = 0;
}

void TagActionMap::index(TagAction& action) {
    const std::string& name = action.tag();
    if (name.empty()) return;
    for (int i = slots_[slot_of(name)]; i >= 0; i = groups_[static_cast<std::size_t>(i)].next) {
        if (groups_[static_cast<std::size_t>(i)].name == name) {
            groups_[static_cast<std::size_t>(i)].actions.push_back(&action);
            return;
        }
    }
    lengths_by_first_[static_cast<unsigned char>(name[0]) & 31] |= std::uint32_t(1)
                                                                   << std::min<std::size_t>(name.size(), 31);
    Group group;
    group.name = name;
    group.actions.push_back(&action);
    group.next = slots_[slot_of(name)];
    slots_[slot_of(name)] = static_cast<int>(groups_.size());
    groups_.push_back(std::move(group));
}

void TagActionMap::clear_index() {
    groups_.clear();
    slots_.fill(-1);
    lengths_by_first_.fill(0);
}

bool TagActionMap::apply_rules(const Group& group, HtmlTag& tag, const FilterInstance& instance) {
    bool drop = false;
    for (TagAction* action : group.actions) drop = action->apply(tag, deletion_count_, instance) || drop;
    return drop;
}

std::unique_ptr<TagAction> parse_tag_rule(std::string_view rule) {
    const std::size_t colon = rule.find(':');
    if (colon == std::string_view::npos) return nullptr;
    std::string tag = to_lower(trim(rule.substr(0, colon)));
    if (tag.empty()) return nullptr;
    std::vector<std::string> arguments;
    if (!split_arguments(to_lower(trim(rule.substr(colon + 1))), arguments) || arguments.empty()) return nullptr;
    const std::string& word = arguments[0];
    if (word.starts_with("seta")) {
        if (arguments.size() < 3) return nullptr;
        return std::make_unique<SetAttrTagAction>(std::move(tag), arguments[1], arguments[2]);
    }
    if (word.starts_with("dela")) {
        if (arguments.size() < 2) return nullptr;
        return std::make_unique<DelAttrTagAction>(std::move(tag), arguments[1]);
    }
    if (word.starts_with("strip")) return std::make_unique<StripTagAction>(std::move(tag));
    if (word.starts_with("del")) return std::make_unique<DeleteTagAction>(std::move(tag));
    return nullptr;
}

}  // namespace kelp
