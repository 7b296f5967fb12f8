// The Content Filter acts on the content category of a page. In block mode it blocks or
// redirects every transaction whose page category is one of its categories: before the
// request is sent when the host's category is known, and again once the start of the body
// has been classified. In censor mode it overwrites the words of its categories in the text
// of HTML pages with asterisks; in highlight mode it marks them with a coloured span and
// ends the page with a table that counts the words marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/categories/classify_result.h"
#include "filtering/chains/html_filter_instance.h"
#include "filtering/chains/passing_tokens.h"
#include "filtering/chains/raw_filter_instance.h"
#include "filtering/core/block_action.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class CategoryDatabase;
class HtmlTag;

enum class ContentMode : std::uint8_t {
    block = 0,
    censor = 1,
    highlight = 2,
};

// "block", "censor" or "highlight".
std::string_view content_mode_text(ContentMode mode);
// The text lower-cased and trimmed; anything but "censor" and "highlight" is block.
ContentMode content_mode_from_text(std::string_view text);

class ContentFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Content Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset; no category, disconnect without URL, block mode.
    void reset() override;

    // Block mode only: an instance when the page category (the host's, at this stage) is
    // selected and the scope applies.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(RequestContext& context) const override;
    // Block mode only, with a category selected, when the scope applies.
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;
    // Censor and highlight modes, for HTML responses, when the scope applies.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, the category boxes, the mode and the block action.
    std::string settings_form() const override;
    // The common keys; "dictionary" (the older form: "adult..." or "hate..."), every key
    // beginning with "categor" (one category name), "action", "redirect_to" and "mode".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, "mode", "action", then one "category" line per category.
    bool write_settings(Stream& stream) const override;

    // A check box per category of the category database, in its order, named "category"
    // and the number of the category counted from 0: one column for fewer than six, else
    // columns of a third of them each.
    std::string category_checkboxes() const;

    // Lower case, in byte order.
    const std::set<std::string>& categories() const { return categories_; }
    // Whether the category, lower-cased, is selected.
    bool selects(std::string_view category) const;
    const BlockAction& action() const { return action_; }
    ContentMode mode() const { return mode_; }

    static const FilterRegistrar register_class;

private:
    std::set<std::string> categories_;
    BlockAction action_;
    ContentMode mode_ = ContentMode::block;
};

// The request of a host whose category is selected: blocked or redirected at once.
class ContentRequestInstance : public HttpRequestFilterInstance {
public:
    ContentRequestInstance(const ContentFilter& filter, RequestContext& context);
    void process(HttpRequest& request) override;

private:
    BlockAction action_;
};

// Looks at the page category once the detection stage before it has classified the start
// of the body, and blocks or redirects a page of a selected category before any of it is
// sent. The category is settled by the first bytes that stage hands on, so the start buffers
// up to the limit or until the server has nothing more ready: a page that comes in pieces
// is not held back. Its block-list record holds for the page's whole directory.
class ContentRawInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 4096;

    ContentRawInstance(const ContentFilter& filter, RequestContext& context);

    BlockRecord make_block_record(BlockKind kind, std::string_view url) const override;

protected:
    void transform() override;

private:
    std::set<std::string> categories_;
    BlockAction action_;
};

// Censors or highlights the words of the selected categories in the text of a page after
// its body tag has begun: censoring reaches into scripts, styles, text areas and titles,
// highlighting only into the page's own text. Words of weight 1 stay as they are.
//
// A page that arrives in pieces may have a word cut between two texts: the end of a text
// that a word may go on from (at most max_held_word bytes) waits for what follows it, so
// the page comes out the same however it was cut. A longer word goes on at once, and the
// rest of it in the next text counts as no word of its own.
class ContentHtmlInstance : public HtmlFilterInstance {
public:
    static constexpr std::size_t max_held_word = 256;
    static constexpr std::string_view kSpanStart = "<span style=\"{color:red;background-color:yellow;}\">";
    static constexpr std::string_view kSpanEnd = "</span>";

    // Texts are classified on database, or on the process-wide category database when null.
    ContentHtmlInstance(const ContentFilter& filter, RequestContext& context, CategoryDatabase* database = nullptr);

    bool next_token(HtmlTokenPtr& out) override;

    // The table that ends a highlighted page: each word marked and how often.
    std::string word_count_table() const;
    const std::map<std::string, unsigned>& word_counts() const { return word_counts_; }

private:
    // Whether texts are looked at in the current place of the page.
    bool changes_texts() const {
        return in_body_ && (raw_text_depth_ == 0 || mode_ == ContentMode::censor);
    }
    // The body and the raw-text elements.
    void follow_tag(const HtmlTag& tag);
    // The held start of a word, then the text; what a word may go on from at its end is
    // held again. False when everything was held.
    bool take_text(std::string& text);
    // Censors or highlights the words found in the text from the position on; false when
    // none was found.
    bool mark_words(std::string& text, std::size_t from);
    // The held text, marked, as a token of its own.
    HtmlTokenPtr release_held();
    // The tokens that pass unchanged while nothing is held.
    void update_passing();

    std::vector<std::string> categories_;
    ContentMode mode_;
    CategoryDatabase* database_;
    ClassifyResult result_;
    std::map<std::string, unsigned> word_counts_;
    bool in_body_ = false;
    int raw_text_depth_ = 0;
    bool summary_written_ = false;
    std::string held_;
    // The last text ended inside a word that was too long to wait for its rest.
    bool in_long_word_ = false;
    PassingTokens before_body_;
    PassingTokens in_body_tokens_;
};

}  // namespace kelp
