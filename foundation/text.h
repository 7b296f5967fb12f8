// The text, number and checksum toolkit in one include.
#pragma once

#include "foundation/base64.h"
#include "foundation/crc32.h"
#include "foundation/date_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
