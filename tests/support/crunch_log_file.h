// The filter-action log open in a fresh folder for one test, closed at its end.
#pragma once

#include <string>

#include "filtering/core/crunch_log.h"
#include "support/scratch_directory.h"

namespace kelp::test {

class CrunchLogFile {
public:
    CrunchLogFile() : path_(scratch_.file("crunch.log")) { crunch_log().open(path_); }
    ~CrunchLogFile() { crunch_log().close(); }
    CrunchLogFile(const CrunchLogFile&) = delete;
    CrunchLogFile& operator=(const CrunchLogFile&) = delete;

    // The records written so far.
    std::string text() const { return read_file(path_); }

private:
    ScratchDirectory scratch_;
    std::string path_;
};

}  // namespace kelp::test
