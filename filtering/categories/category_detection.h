// The built-in stages that find out what kind of page a response is before any configured
// filter sees it: the first member of the response-head chain (PICS labels), of the HTML
// chain (rating meta tags) and of the raw body chain (the file kind and the text's
// category, from the first 20480 bytes). The chain builders make one of each per
// transaction, with no filter and the transaction's context.
#pragma once

#include "filtering/categories/category_detect_body.h"
#include "filtering/categories/category_detect_header.h"
#include "filtering/categories/category_detect_html.h"
