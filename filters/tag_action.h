// The rules of the Tag Filter, one per tag name: strip the tags of an element and keep its
// content, delete the whole element, set an attribute, remove an attribute. A rule is
// written "tag: word arguments", e.g. "font: strip", "iframe: delete",
// "body: setattr bgcolor \"white\"", "a: delattr target".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/html/html_tag.h"

namespace kelp {

class FilterInstance;

class TagAction {
public:
    explicit TagAction(std::string tag) : tag_(std::move(tag)) {}
    virtual ~TagAction() = default;

    // The rule's text form, which parse_tag_rule reads back as the same rule.
    virtual std::string describe() const = 0;
    // Applies the rule to a tag of its name; true when the tag is to be dropped. The
    // deletion count is above 0 while a delete rule is inside the element it removes; the
    // instance writes the filter-action records.
    virtual bool apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) = 0;
    virtual std::unique_ptr<TagAction> clone() const = 0;

    // Lower case.
    const std::string& tag() const { return tag_; }

private:
    std::string tag_;
};

// Drops the element's start, end and self-closed tags; what stands between stays.
class StripTagAction : public TagAction {
public:
    using TagAction::TagAction;
    std::string describe() const override;
    bool apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) override;
    std::unique_ptr<TagAction> clone() const override { return std::make_unique<StripTagAction>(*this); }
};

// Drops the whole element, nested elements of its name included. An element whose end tag
// never comes takes the rest of the page with it.
class DeleteTagAction : public TagAction {
public:
    using TagAction::TagAction;
    std::string describe() const override;
    bool apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) override;
    std::unique_ptr<TagAction> clone() const override { return std::make_unique<DeleteTagAction>(*this); }

private:
    // Elements of the name open inside the one being deleted, itself included.
    int depth_ = 0;
};

// Sets an attribute of the element's start tags.
class SetAttrTagAction : public TagAction {
public:
    SetAttrTagAction(std::string tag, std::string attribute, std::string value)
        : TagAction(std::move(tag)), attribute_(std::move(attribute)), value_(std::move(value)) {}
    std::string describe() const override;
    bool apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) override;
    std::unique_ptr<TagAction> clone() const override { return std::make_unique<SetAttrTagAction>(*this); }

    const std::string& attribute() const { return attribute_; }
    const std::string& value() const { return value_; }

private:
    std::string attribute_;
    std::string value_;
};

// Removes an attribute from the element's start tags.
class DelAttrTagAction : public TagAction {
public:
    DelAttrTagAction(std::string tag, std::string attribute)
        : TagAction(std::move(tag)), attribute_(std::move(attribute)) {}
    std::string describe() const override;
    bool apply(HtmlTag& tag, int& deletion_count, const FilterInstance& instance) override;
    std::unique_ptr<TagAction> clone() const override { return std::make_unique<DelAttrTagAction>(*this); }

    const std::string& attribute() const { return attribute_; }

private:
    std::string attribute_;
};

// The rules by lower-case tag name, in tag-name order; rules of one name keep the order in
// which they were added. A copy holds clones of the rules and a deletion count of 0.
class TagActionMap {
public:
    using Map = std::multimap<std::string, std::unique_ptr<TagAction>, std::less<>>;

    TagActionMap() { clear_index(); }
    TagActionMap(const TagActionMap& other);
    TagActionMap& operator=(const TagActionMap& other);

    void add(std::unique_ptr<TagAction> action);
    void clear();
    bool empty() const { return actions_.empty(); }
    std::size_t size() const { return actions_.size(); }
    Map::const_iterator begin() const { return actions_.begin(); }
    Map::const_iterator end() const { return actions_.end(); }

    // Applies every rule of the tag's name in order; true when one of them asks to drop the
    // tag.
    bool apply(HtmlTag& tag, const FilterInstance& instance) {
        const Group* group = group_of(tag.name());
        return group && apply_rules(*group, tag, instance);
    }
    // Above 0 while a delete rule is inside the element it removes.
    int deletion_count() const { return deletion_count_; }

private:
    // The rules of one tag name in the order added: the index that a page's tags are looked
    // up in, since most of them are named by no rule.
    struct Group {
        std::string name;
        std::vector<TagAction*> actions;
        int next = -1;  // the next group in the same slot
    };
    static constexpr std::size_t slot_count = 64;
    static std::size_t slot_of(std::string_view name) {
        return (name.size() * 131 + static_cast<unsigned char>(name.front()) * 31 +
                static_cast<unsigned char>(name.back())) &
               (slot_count - 1);
    }
    const Group* group_of(std::string_view name) const {
        if (name.empty()) return nullptr;
        // Most names are told apart by their first byte and their length alone.
        if ((lengths_by_first_[static_cast<unsigned char>(name[0]) & 31] >> std::min<std::size_t>(name.size(), 31) &
             1) == 0)
            return nullptr;
        for (int i = slots_[slot_of(name)]; i >= 0; i = groups_[static_cast<std::size_t>(i)].next)
            if (const Group& group = groups_[static_cast<std::size_t>(i)]; group.name == name) return &group;
        return nullptr;
    }
    void index(TagAction& action);
    void clear_index();
    bool apply_rules(const Group& group, HtmlTag& tag, const FilterInstance& instance);

    Map actions_;
    std::vector<Group> groups_;
    std::array<int, slot_count> slots_;
    // Per low five bits of a first byte, a bit per name length (up to 31) that rules name.
    std::array<std::uint32_t, 32> lengths_by_first_{};
    int deletion_count_ = 0;
};

// The rule of a text "tag: word arguments"; null for a malformed rule (no ":", an empty tag
// name, an unknown word, missing arguments, an unclosed quote). The text after the ":" is
// taken in lower case.
std::unique_ptr<TagAction> parse_tag_rule(std::string_view rule);

}  // namespace kelp
