// The text, number and checksum toolkit in one include.
#pragma once

#include "foundation/text/base64.h"
#include "foundation/text/crc32.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"
