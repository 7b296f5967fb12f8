/*
 * Splits a PICS label into tokens and reduces its ratings to one category name. The constructor
 * reads the opening tokens and next_label goes on from there, so both share one cursor that only
 * moves forward. The service identifier picks a vocabulary, pics_severity turns each name and
 * value into a severity under it, and the highest severity gives the category. A call of
 * next_label that returns true has read to the end of the text, so the call after it returns
 * false.
 */
#include "filtering/categories/pics_label_parser.h"

#include <algorithm>
#include <array>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

// A two-letter rating name with its severity.
struct NamedSeverity {
    std::string_view name;
    int severity;
};

constexpr std::array<NamedSeverity, 7> kIcra02Other = {
    {{"oa", 3}, {"ob", 4}, {"oc", 6}, {"od", 5}, {"oe", 7}, {"of", 8}, {"oh", 9}}};
constexpr std::array<NamedSeverity, 8> kIcraOther = {
    {{"oa", 3}, {"ob", 4}, {"oc", 6}, {"od", 7}, {"oe", 5}, {"oh", 8}, {"xd", 1}, {"xe", 2}}};

// A name that is not in the table gives 0, the same as no rating.
template <std::size_t N>
int named_severity(const std::array<NamedSeverity, N>& table, std::string_view name) {
    for (const NamedSeverity& entry : table)
        if (entry.name == name) return entry.severity;
    return 0;
}

// The seventh character of the name picks the threshold that the digit must reach: "ss~~003" gives
// 9 from level 4 up and 0 at level 3. The letter case 'a' matches only because the caller lowers
// the name.
int safesurf_severity(std::string_view name, char value) {
    if (name.size() != 7 || !name.starts_with("ss~~00") || value < '1' || value > '9') return 0;
    const int level = value - '0';
    switch (name[6]) {
        case '0': return level >= 7 ? 9 : 0;
        case '1': return level >= 8 ? 9 : 0;
        case '2': case '4': case '5': case '6': case '9': return level >= 5 ? 9 : 0;
        case '3': return level >= 4 ? 9 : 0;
        case '7': return level >= 5 ? 8 : 0;
        case '8': return level >= 6 ? 6 : 0;
        case 'a': return level >= 2 ? 5 : 0;
        default: return 0;
    }
}

// Nudity, sex and language in either version of ICRA; violence one step lower.
int icra_letter_severity(char letter) {
    if (letter == 'l' || letter == 'n' || letter == 's') return 9;
    return letter == 'v' ? 8 : 0;
}

// For "n" and "v" the second letter counts only up to "i": "ni" gives 9, "nj" gives 0. A first
// letter other than "l", "n" or "v" goes to the table, so "oc" gives 6.
int icra02_severity(std::string_view name) {
    if (name.size() != 2 || name[1] == 'z') return 0;
    if (name[0] == 'l') return 9;
    if (name[0] == 'n' || name[0] == 'v') return name[1] <= 'i' ? 9 : 0;
    return named_severity(kIcra02Other, name);
}

// Takes one-letter and two-letter names alike. The first letter decides before the table does, so
// "va" gives 8 here but 9 in icra02_severity, and "od" gives 7 here but 5 there.
int icra_severity(std::string_view name) {
    if (name.size() == 1) return icra_letter_severity(name[0]);
    if (name.size() != 2 || name[1] == 'z') return 0;
    const int by_letter = icra_letter_severity(name[0]);
    return by_letter != 0 ? by_letter : named_severity(kIcraOther, name);
}

}  // namespace

PicsVocabulary pics_vocabulary(std::string_view service) {
    if (service.starts_with(kSafeSurfService)) return PicsVocabulary::safesurf;
    if (service.starts_with(kIcraService01)) return PicsVocabulary::icra01;
    if (service.starts_with(kIcraService02)) return PicsVocabulary::icra02;
    // This prefix also begins both versioned identifiers, so it must be tested after them or they
    // would never be told apart.
    if (service.starts_with(kIcraServices)) return PicsVocabulary::icra;
    return PicsVocabulary::none;
}

int pics_severity(PicsVocabulary vocabulary, std::string_view name, std::string_view value) {
    if (value.size() != 1) return 0;
    if (vocabulary == PicsVocabulary::safesurf) return safesurf_severity(name, value[0]);
    // SafeSurf is handled before this line because its digit is a level. For ICRA the value only
    // says whether the rating applies, so "0" drops it and the size of another digit makes no
    // difference.
    if (vocabulary == PicsVocabulary::none || value == "0") return 0;
    switch (vocabulary) {
        case PicsVocabulary::icra01: return name.size() == 1 ? icra_letter_severity(name[0]) : 0;
        case PicsVocabulary::icra02: return icra02_severity(name);
        default: return icra_severity(name);
    }
}

std::string pics_category_name(int severity) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "", "Sports", "News", "Tobacco", "Alcohol", "Gambling", "Drugs", "Weapons", "Hate", "Adult"};
    if (severity < 0 || severity >= static_cast<int>(kNames.size())) return std::string();
    return std::string(kNames[static_cast<std::size_t>(severity)]);
}

PicsLabelParser::PicsLabelParser(const Url& base_url, std::string_view text) : text_(text), base_url_(base_url) {
    std::string_view open;
    std::string_view version;
    // The tests stop at the first failure; when all hold, the cursor stands at the service
    // identifier that next_label reads first.
    more_ = next_token(open) && open == "(" && next_token(version) && starts_with_ignore_case(version, "pics-");
}

bool PicsLabelParser::next_token(std::string_view& token) {
    while (cursor_ < text_.size() && is_space(text_[cursor_])) ++cursor_;
    if (cursor_ >= text_.size()) return false;
    const char first = text_[cursor_];
    if (first == '(' || first == ')') {
        token = text_.substr(cursor_++, 1);
        return true;
    }
    if (first == '"') {
        const std::size_t start = cursor_ + 1;
        // Without a closing quote, find gives npos and the minimum turns it into the text size:
        // the token takes the rest, and the cursor stops at the end instead of passing it.
        const std::size_t close = std::min(text_.find('"', start), text_.size());
        token = text_.substr(start, close - start);
        cursor_ = std::min(close + 1, text_.size());
        return true;
    }
    const std::size_t start = cursor_;
    while (cursor_ < text_.size() && !is_space(text_[cursor_]) && text_[cursor_] != '(' && text_[cursor_] != ')')
        ++cursor_;
    token = text_.substr(start, cursor_ - start);
    return true;
}

bool PicsLabelParser::next_label(Url& url, std::string& category) {
    if (!more_) return false;
    // Cleared first, so that every early return reports false until a ratings list has been
    // closed.
    more_ = false;
    url = base_url_;
    int best = 0;

    std::string_view service;
    if (!next_token(service) || !service.starts_with("http://")) return false;
    const PicsVocabulary vocabulary = pics_vocabulary(service);

    std::string_view token;
    // Tokens before the "labels" or "l" keyword are skipped. If it never comes, the text is used
    // up and the call returns false.
    bool in_labels = false;
    while (!in_labels && next_token(token)) in_labels = token == "labels" || token == "l";

    std::string_view name;
    std::string_view value;
    // Options are read as pairs. The parenthesis that closes the label after its ratings is taken
    // as a name, and with no value behind it the loop ends.
    while (in_labels && next_token(name) && next_token(value)) {
        const std::string key = to_lower(name);
        if (key == "for" || key == "f") {
            Url target(value);
            target.resolve(base_url_);
            url = target;
        } else if (key == "ratings" || key == "r") {
            if (value != "(") return false;
            for (;;) {
                std::string_view rating;
                std::string_view level;
                // The text ended inside this list: the result is true only if an earlier list was
                // closed, and category is not written either way.
                if (!next_token(rating)) return more_;
                if (rating == ")") break;
                if (!next_token(level)) return more_;
                // A name with no value before the closing parenthesis is dropped, and the list
                // still counts as complete.
                if (level == ")") break;
                best = std::max(best, pics_severity(vocabulary, to_lower(rating), level));
            }
            more_ = true;
        }
    }
    category = pics_category_name(best);
    return more_;
}

}  // namespace kelp
