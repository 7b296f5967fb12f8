/*
 * Acts on pages by content category, at different points of a transaction depending on the mode.
 * In block mode the request instance uses the category known before sending, and the raw instance
 * tests it again on the first body bytes; both then call apply_action. In the other modes the HTML
 * instance follows tags to know its place in the page, joins words cut between texts, and has the
 * category database find the words to overwrite or mark. The held text, the long-word flag and the
 * raw-text depth must stay in step with the token stream, and update_passing picks the tokens to
 * look at from them.
 */
#include "filters/content_filter.h"

#include <algorithm>

#include "filtering/categories/category_database.h"
#include "filtering/categories/category_tables.h"
#include "filtering/categories/category_words.h"
#include "filtering/html/html_lexer.h"
#include "filtering/html/html_tag.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// A text ends with the start of a word that the next text may go on with, or with the
// '&' or '<' that makes the word after it markup: from where such an end begins, or the
// text's size when it has none.
std::size_t open_end(std::string_view text) {
    std::size_t at = text.size();
    while (at > 0 && word_class(text[at - 1]) != word_tables::none) --at;
    // The marker goes with its word: "a &am" gives 2 rather than 3, so the entity is whole again
    // when "p;" arrives. A lone '&' at the end waits too.
    if (at > 0 && (text[at - 1] == '&' || text[at - 1] == '<')) --at;
    return at;
}

}  // namespace

std::string_view content_mode_text(ContentMode mode) {
    switch (mode) {
        case ContentMode::censor:
            return "censor";
        case ContentMode::highlight:
            return "highlight";
        case ContentMode::block:
            break;
    }
    // Also answers for a value outside the enumeration.
    return "block";
}

ContentMode content_mode_from_text(std::string_view text) {
    const std::string mode = to_lower(trim(text));
    if (mode == "censor") return ContentMode::censor;
    if (mode == "highlight") return ContentMode::highlight;
    return ContentMode::block;
}

std::unique_ptr<Filter> ContentFilter::create() { return std::make_unique<ContentFilter>(); }

std::unique_ptr<Filter> ContentFilter::clone() const { return std::make_unique<ContentFilter>(*this); }

void ContentFilter::reset() {
    Filter::reset();
    categories_.clear();
    action_ = BlockAction();
    mode_ = ContentMode::block;
}

bool ContentFilter::selects(std::string_view category) const {
    // Names are stored in lower case, so without lowering here "Adult" would miss "adult".
    return !category.empty() && categories_.contains(to_lower(category));
}

std::unique_ptr<HttpRequestFilterInstance> ContentFilter::create_request_instance(RequestContext& context) const {
    // While the category is still empty, selects refuses it and the decision falls to the raw
    // instance.
    if (mode_ != ContentMode::block || !selects(context.content_category())) return nullptr;
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ContentRequestInstance>(*this, context);
}

std::unique_ptr<RawFilterInstance> ContentFilter::create_raw_instance(RequestContext& context) const {
    // Without a category nothing can match: the body need not pass through the filter.
    if (mode_ != ContentMode::block || categories_.empty()) return nullptr;
    // The category is not tested here, because it may be settled only when body bytes arrive;
    // transform tests it.
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ContentRawInstance>(*this, context);
}

std::unique_ptr<HtmlFilterInstance> ContentFilter::create_html_instance(RequestContext& context) const {
    if (mode_ == ContentMode::block || context.response_content_kind() != content_type::text_html) return nullptr;
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ContentHtmlInstance>(*this, context);
}

std::string ContentFilter::settings_form() const {
    std::string html = Filter::settings_form();
    html += "Categories:<br>\r\n";
    html += category_checkboxes();
    html += "<br>\r\n" + html_label("Mode:", "mode") + "<br>\r\n";
    html += html_radio("Block", "mode", "block", mode_ == ContentMode::block) + "<br>\r\n";
    html += html_radio("Censor", "mode", "censor", mode_ == ContentMode::censor) + "<br>\r\n";
    html += html_radio("Highlight", "mode", "highlight", mode_ == ContentMode::highlight) + "<br><br>\r\n";
    html += block_action_form("Block mode", "action", action_) + "\r\n";
    return html;
}

std::string ContentFilter::category_checkboxes() const {
    // The shared pointer keeps the tables alive through the loop, so the count and the names come
    // from the same set.
    const std::shared_ptr<const CategoryTables> tables = category_database().tables();
    const std::size_t count = tables->category_count();
    const std::size_t column = count / 3;
    std::string html = "<table border=0><tr valign=\"top\"><td>\r\n";
    for (std::size_t k = 0; k < count; ++k) {
        const std::string name = tables->category_name(static_cast<int>(k));
        html += html_checkbox(name, "category" + std::to_string(k), name, selects(name));
        // Nine categories give a column of 3 and a new cell after the third, sixth and ninth box.
        // The count is tested first because column is 0 for fewer than three categories, and the
        // remainder must not be taken then.
        html += count >= 6 && (k + 1) % column == 0 ? "</td><td>\r\n" : "<br>\r\n";
    }
    html += "</td></tr></table>\r\n";
    return html;
}

bool ContentFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value) || action_.read_setting(key, value)) return true;
    if (key == "dictionary") {
        // Any other value is accepted without effect, since the key itself is known.
        if (starts_with_ignore_case(value, "adult"))
            categories_.insert("adult");
        else if (starts_with_ignore_case(value, "hate"))
            categories_.insert("hate");
    } else if (key.starts_with("categor")) {
        // The prefix covers both the "category" lines of write_settings and the form's numbered
        // boxes, such as "category3", whose value is the name. Names are only added here; reset is
        // what clears them.
        if (!value.empty()) categories_.insert(to_lower(value));
    } else if (key == "mode") {
        mode_ = content_mode_from_text(value);
    } else {
        return false;
    }
    return true;
}

bool ContentFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    // Each write stands left of ok, so it runs even after an earlier one has failed; the other
    // order would skip the remaining lines.
    ok = write_setting(stream, "mode", content_mode_text(mode_)) && ok;
    ok = write_setting(stream, "action", action_.to_text()) && ok;
    for (const std::string& category : categories_) ok = write_setting(stream, "category", category) && ok;
    return ok;
}

const FilterRegistrar ContentFilter::register_class(ContentFilter::kTypeName, ContentFilter::create);

ContentRequestInstance::ContentRequestInstance(const ContentFilter& filter, RequestContext& context)
    : HttpRequestFilterInstance(&filter, &context), action_(filter.action()) {}

// No test is needed, as create_request_instance makes this instance only for a selected category.
void ContentRequestInstance::process(HttpRequest&) { apply_action(action_); }

ContentRawInstance::ContentRawInstance(const ContentFilter& filter, RequestContext& context)
    : BufferedRawFilterInstance(&filter, &context, kLimit, Until::pause),
      categories_(filter.categories()),
      action_(filter.action()) {}

void ContentRawInstance::transform() {
    const std::string category = to_lower(context().content_category());
    if (!category.empty() && categories_.contains(category)) apply_action(action_);
}

BlockRecord ContentRawInstance::make_block_record(BlockKind kind, std::string_view url) const {
    BlockRecord record = BufferedRawFilterInstance::make_block_record(kind, url);
    record.exact_path = false;
    return record;
}

ContentHtmlInstance::ContentHtmlInstance(const ContentFilter& filter, RequestContext& context,
                                         CategoryDatabase* database)
    : HtmlFilterInstance(&filter, &context),
      categories_(filter.categories().begin(), filter.categories().end()),
      mode_(filter.mode()),
      database_(database) {
    // Both sets look at the same five tags, so in_body_ and raw_text_depth_ are kept up whichever
    // set is in use.
    for (std::string_view name : {"body", "script", "style", "textarea", "title"}) {
        before_body_.look_at_tag(name);
        in_body_tokens_.look_at_tag(name);
    }
    in_body_tokens_.look_at_texts();
    update_passing();
}

void ContentHtmlInstance::update_passing() {
    // While text is held no token may pass unseen, because the next one either continues the held
    // word or ends it.
    if (!held_.empty())
        set_passing(nullptr);
    else
        set_passing(changes_texts() ? &in_body_tokens_ : &before_body_);
}

bool ContentHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) {
        // The held word goes before the summary, as marking it may still add to the counts; the
        // summary waits for a later call.
        if (!held_.empty()) {
            out = release_held();
            return true;
        }
        if (mode_ == ContentMode::highlight && !summary_written_ && !word_counts_.empty()) {
            // Without this flag every further call at the end of the page would give the table
            // again.
            summary_written_ = true;
            out = std::make_unique<HtmlText>(word_count_table());
            return true;
        }
        return false;
    }
    if (!out) return true;
    if (out->is_text() && changes_texts()) {
        auto& token = static_cast<HtmlText&>(*out);
        std::string text;
        token.swap_text(text);
        // All of it may wait for the text after it: then the stage hands on none.
        if (take_text(text))
            token.swap_text(text);
        else
            recycle_token(std::move(out));
        update_passing();
        return true;
    }
    if (!held_.empty()) {
        // The word held ends where this token begins: it goes first, the token after it.
        HtmlTokenPtr held = release_held();
        // The tag must be followed before queue_token takes it, since out is empty after the move.
        if (out->is_tag()) follow_tag(static_cast<const HtmlTag&>(*out));
        queue_token(std::move(out));
        out = std::move(held);
    } else if (out->is_tag()) {
        follow_tag(static_cast<const HtmlTag&>(*out));
    }
    // A token that gets here separates words, so the next text starts afresh.
    in_long_word_ = false;
    update_passing();
    return true;
}

// The depth counts open raw-text elements, which lets changes_texts tell page text from script or
// style text. Both tests run on a raw-text tag, so one that starts and closes at once leaves the
// depth as it was. Nothing clears in_body_, so text after the end of the body is still looked at.
void ContentHtmlInstance::follow_tag(const HtmlTag& tag) {
    const std::string_view name = tag.name();
    const bool raw_text = is_raw_text_element(name);
    if (tag.is_start_tag()) {
        if (name == "body")
            in_body_ = true;
        else if (raw_text)
            ++raw_text_depth_;
    }
    if (tag.closes_element() && raw_text) --raw_text_depth_;
}

bool ContentHtmlInstance::take_text(std::string& text) {
    // With letters as word bytes, "see fo" hands on "see " and holds "fo"; when "od now" follows,
    // the joined text is "food now", of which "now" is held in turn.
    if (!held_.empty()) {
        held_ += text;
        text.swap(held_);
        held_.clear();
    }
    // What goes on a word that was too long to wait is no word of its own.
    std::size_t from = 0;
    if (in_long_word_) {
        while (from < text.size() && word_class(text[from]) != word_tables::none) ++from;
        // The whole text belongs to the long word: it passes unmarked and the flag stays set. An
        // empty text gives false, so its token is recycled.
        if (from == text.size()) return !text.empty();
        in_long_word_ = false;
    }
    const std::size_t end = std::max(open_end(text), from);
    // A tail of 256 bytes is held; one of 257 goes on whole and sets in_long_word_ instead, which
    // bounds what a page without word breaks can hold back.
    if (text.size() - end <= max_held_word) {
        held_.assign(text, end, std::string::npos);
        text.resize(end);
    } else {
        in_long_word_ = word_class(text.back()) != word_tables::none;
    }
    if (text.empty()) return false;
    mark_words(text, from);
    return true;
}

HtmlTokenPtr ContentHtmlInstance::release_held() {
    std::string text;
    // The swap empties held_, so update_passing below sees nothing held and lets tokens pass
    // again.
    text.swap(held_);
    mark_words(text, 0);
    update_passing();
    return std::make_unique<HtmlText>(std::move(text));
}

bool ContentHtmlInstance::mark_words(std::string& text, std::size_t from) {
    CategoryDatabase& database = database_ ? *database_ : category_database();
    // Offsets in the hits count from the start of the substring, hence from is added back wherever
    // text is edited.
    database.classify("", std::string_view(text).substr(from), result_, kClassifySkipMarkup | kClassifyRecordHits);
    // The pointers lead into result_, so they hold only until the next classify writes to it.
    std::vector<const WordHit*> hits;
    for (const std::string& category : categories_)
        if (const CategoryScore* score = result_.find_score(category))
            for (const WordHit& hit : score->hits) hits.push_back(&hit);
    if (hits.empty()) return false;
    // Hits were gathered category by category, but the marking needs them in text order. Where two
    // categories hit the same offset, the stable sort leaves the earlier category in front and
    // unique keeps that hit, so its weight and length decide and the word is marked once.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const WordHit* a, const WordHit* b) { return a->offset < b->offset; });
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const WordHit* a, const WordHit* b) { return a->offset == b->offset; }),
               hits.end());

    if (mode_ == ContentMode::censor) {
        // As many asterisks as bytes keep the length, so later offsets stay right: "a bad day"
        // becomes "a *** day".
        for (const WordHit* hit : hits)
            if (hit->weight != 1) text.replace(from + hit->offset, hit->length, hit->length, '*');
        return true;
    }
    std::string marked;
    // An upper bound, since hits of weight 1 get no span.
    marked.reserve(text.size() + hits.size() * (kSpanStart.size() + kSpanEnd.size()));
    std::size_t done = 0;
    // Here done is the end of what has been copied. For "a bad day" with a hit at 2 of length 3,
    // "a " is copied, then the marked "bad", done becomes 5 and the final append adds " day". A
    // skipped hit leaves done alone, so its word is copied later as plain text.
    for (const WordHit* hit : hits) {
        if (hit->weight == 1) continue;
        ++word_counts_[hit->word];
        const std::size_t at = from + hit->offset;
        marked.append(text, done, at - done);
        marked += kSpanStart;
        marked.append(text, at, hit->length);
        marked += kSpanEnd;
        done = at + hit->length;
    }
    marked.append(text, done, std::string::npos);
    text.swap(marked);
    return true;
}

std::string ContentHtmlInstance::word_count_table() const {
    std::string html =
        "\r\n<br><hr>\r\n<center>\r\n<table summary=\"Word counts\" style=\"{border-style:none;color:black;"
        "background-color:#F8F8F8;font-family:arial;font-style:normal;font-weight:normal;font-size:9pt;}\">\r\n"
        "<tr><th align=\"center\" colspan=2 bgcolor=#F0F0F0>";
    html += "Filter &ldquo;" + html_escape(filter_name()) + "&rdquo; summary</th></tr>\r\n";
    // The map yields the words in byte order.
    for (const auto& [word, count] : word_counts_) {
        html += "<tr><td align=\"left\" width=110><font color=\"black\">" + word +
                "</font></td><td align=\"right\" width=30><font color=\"black\">" + format_uint(count) +
                "</font></td></tr>\r\n";
    }
    html += "</table>\r\n</center><br><br>\r\n\r\n";
    return html;
}

}  // namespace kelp
