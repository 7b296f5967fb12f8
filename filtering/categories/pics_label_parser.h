// The reader of PICS rating labels, as pages send them in a "PICS-Label" header or meta
// tag: "(PICS-1.1 service l for url r (name value ...))". Ratings of the SafeSurf
// vocabulary and of the ICRA vocabularies map to a severity from 1 to 9, which names one
// of nine built-in categories; one call takes the highest severity in the whole text.
// Every token is read once, so a malformed label ends in time linear in its length.
#pragma once

#include <string>
#include <string_view>

#include "foundation/url/url.h"

namespace kelp {

// The rating services, told apart by the start of the service identifier.
inline constexpr std::string_view kSafeSurfService = "http://www.classify.org/safesurf";
inline constexpr std::string_view kIcraService01 = "http://www.icra.org/ratingsv01";
inline constexpr std::string_view kIcraService02 = "http://www.icra.org/ratingsv02";
inline constexpr std::string_view kIcraServices = "http://www.icra.org/ratingsv";

enum class PicsVocabulary { none = 0, safesurf = 1, icra01 = 2, icra02 = 3, icra = 4 };

// The vocabulary of a service identifier; none for any other service.
PicsVocabulary pics_vocabulary(std::string_view service);
// The severity 0..9 of one rating (its name in lower case) under a vocabulary; the value
// must be one character.
int pics_severity(PicsVocabulary vocabulary, std::string_view name, std::string_view value);
// 1 "Sports", 2 "News", 3 "Tobacco", 4 "Alcohol", 5 "Gambling", 6 "Drugs", 7 "Weapons",
// 8 "Hate", 9 "Adult"; empty for 0 and anything else.
std::string pics_category_name(int severity);

class PicsLabelParser {
public:
    // The text must outlive the parser; base_url resolves the URLs of "for".
    PicsLabelParser(const Url& base_url, std::string_view text);

    // Reads the labels of one rating service: the URL they are for (the base URL unless
    // a "for" names another) and the category of the highest severity, left unchanged
    // when the text ends inside a ratings list. True while a label was read.
    bool next_label(Url& url, std::string& category);
    // The next token: a quoted string without its quotes, "(" or ")", or a run of other
    // bytes up to a blank or a parenthesis. False at the end of the text.
    bool next_token(std::string_view& token);

private:
    std::string_view text_;
    std::size_t cursor_ = 0;
    Url base_url_;
    // Set when the text began like a PICS label and after each completed ratings list.
    bool more_ = false;
};

}  // namespace kelp
