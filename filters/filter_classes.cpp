/*
 * Ties the name of each filter type to the function that creates it, and hands these pairs to the
 * filter manager. The table is plain data; register_filter_classes walks it from first to last and
 * adds one type per step.
 */
#include "filters/filter_classes.h"

#include "filters/animation_filter.h"
#include "filters/blacklist.h"
#include "filters/comment_signature_filter.h"
#include "filters/content_filter.h"
#include "filters/content_type_filter.h"
#include "filters/cookie_filter.h"
#include "filters/external_filter.h"
#include "filters/file_type_filter.h"
#include "filters/form_filler.h"
#include "filters/image_filter.h"
#include "filters/media_grabber.h"
#include "filters/popup_filter.h"
#include "filters/request_header_filter.h"
#include "filters/script_filter.h"
#include "filters/script_signature_filter.h"
#include "filters/search_engine_filter.h"
#include "filters/shortcut_filter.h"
#include "filters/tag_filter.h"
#include "filters/text_signature_filter.h"

namespace kelp {

// The size 19 stands here and in the header's declaration, so a new type needs its row and both
// numbers changed. A row too many does not compile, but a row too few does: the last entry then
// has an empty name and no create function, and the loop below would register it.
const std::array<FilterClass, 19> filter_classes = {{
    {AnimationFilter::kTypeName, AnimationFilter::create},
    {BlacklistFilter::kTypeName, BlacklistFilter::create},
    {CommentSignatureFilter::kTypeName, CommentSignatureFilter::create},
    {ContentFilter::kTypeName, ContentFilter::create},
    {CookieFilter::kTypeName, CookieFilter::create},
    {ContentTypeFilter::kTypeName, ContentTypeFilter::create},
    {ExternalFilter::kTypeName, ExternalFilter::create},
    {FormFillerFilter::kTypeName, FormFillerFilter::create},
    {FileTypeFilter::kTypeName, FileTypeFilter::create},
    {ImageFilter::kTypeName, ImageFilter::create},
    {MediaGrabberFilter::kTypeName, MediaGrabberFilter::create},
    {PopupFilter::kTypeName, PopupFilter::create},
    {RequestHeaderFilter::kTypeName, RequestHeaderFilter::create},
    {ScriptFilter::kTypeName, ScriptFilter::create},
    {ScriptSignatureFilter::kTypeName, ScriptSignatureFilter::create},
    {SearchEngineFilter::kTypeName, SearchEngineFilter::create},
    {ShortcutFilter::kTypeName, ShortcutFilter::create},
    {TagFilter::kTypeName, TagFilter::create},
    {TextSignatureFilter::kTypeName, TextSignatureFilter::create},
}};

void register_filter_classes() {
    FilterManager& manager = FilterManager::instance();
    for (const FilterClass& type : filter_classes) {
        // The lock is held for one add_type call and released at the end of each pass, so other
        // threads can get in between two types.
        ScopedLock hold(manager.lock());
        manager.add_type(type.type_name, type.create);
    }
}

}  // namespace kelp
