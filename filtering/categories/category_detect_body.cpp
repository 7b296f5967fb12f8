/*
 * Works on the buffered start of a body in a fixed order: the file kind is settled first, because
 * the choice between classifying a page and blanking a script depends on it. Results go into the
 * request context, and only the script branch alters the buffer.
 */
#include "filtering/categories/category_detect_body.h"

#include "filtering/categories/category_database.h"
#include "filtering/categories/classify_result.h"
#include "filtering/content/file_type_detection.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

void CategoryDetectBodyInstance::transform() {
    detect_file_kind();
    RequestContext& transaction = context();
    const ContentType content = transaction.response_content_kind();
    // Either sign of HTML is enough, so a page sent under another content type is classified too.
    // A category set earlier, by a label for instance, is kept.
    if (content == content_type::text_html || transaction.file_kind() == FileKind::Html) {
        if (transaction.content_category().empty()) classify_page();
    } else if (content == content_type::javascript &&
               ends_with(transaction.request_url().path(), kFramedScript)) {
        blank_frame_breaker(buffer());
    }
}

void CategoryDetectBodyInstance::detect_file_kind() {
    RequestContext& transaction = context();
    take_body_file_kind(transaction, buffer());
    // The level is tested first to spare building the text for each body.
    if (log_proxy().level() <= kLogDebug)
        log_debug("File type " + std::string(file_kind_name(transaction.file_kind())) + ": " +
                  transaction.request_url().to_text());
}

void CategoryDetectBodyInstance::classify_page() {
    CategoryDatabase& database = database_ ? *database_ : category_database();
    ClassifyResult result;
    database.classify(context().request_url().host(), buffer(), result, kClassifySkipMarkup);
    context().set_content_category(result.best_category());
}

void take_body_file_kind(RequestContext& context, std::string_view body) {
    const FileKind found = detect_body_file_kind(body);
    if (found == FileKind::Unknown) return;
    // Binary and Text are guesses: they never replace a kind found before.
    const FileKind known = context.file_kind();
    // With Html known, a found Text changes nothing; with Unknown known, Text is taken.
    const bool guess = found == FileKind::Binary || found == FileKind::Text;
    if (!guess || known == FileKind::Unknown || known == found) context.set_file_kind(found);
}

bool blank_frame_breaker(std::string& script) {
    const std::string_view statement = CategoryDetectBodyInstance::kFrameBreaker;
    const std::size_t at = script.find(statement);
    if (at == std::string::npos) return false;
    // The 38-character statement becomes 37 spaces and its ";", an empty statement.
    script.replace(at, statement.size() - 1, statement.size() - 1, ' ');
    return true;
}

}  // namespace kelp
