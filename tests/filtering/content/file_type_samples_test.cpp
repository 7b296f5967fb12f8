// Detection over real files: the sample data of Python's test suite and images
// made by ImageMagick and gifsicle, each compared with what `file --mime-type`
// says of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filtering/content/file_type_detection.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// Absolute paths keep the choice of program independent of PATH.
constexpr const char* file_program = "/usr/bin/file";
constexpr const char* convert_program = "/usr/bin/convert";
constexpr const char* gifsicle_program = "/usr/bin/gifsicle";
constexpr const char* gzip_program = "/bin/gzip";

// The test folder of the Python test-suite package (libpython3.x-testsuite).
fs::path python_test_folder() {
    // Folder order is unspecified, so with several Python versions present the first that
    // qualifies wins. The check for imghdrdata passes over a python3.x folder that holds the
    // library without its image samples.
    for (const auto& entry : fs::directory_iterator("/usr/lib")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("python3.") && fs::is_directory(entry.path() / "test" / "imghdrdata"))
            return entry.path() / "test";
    }
    // An empty path means no test folder was found; the test turns it into a fatal failure before
    // it joins any folder name to it.
    return {};
}

// Types that `file` names and the kind each stands for.
const std::map<std::string, FileKind>& kinds_of_mime_types() {
    // Built on the first call and shared after that. Two names may stand for one kind, as both
    // bitmap types do. A type absent from the map is no error: the test then falls back to looser
    // rules.
    static const std::map<std::string, FileKind> map = {
        {"image/gif", FileKind::Gif},
        {"image/png", FileKind::Png},
        {"image/jpeg", FileKind::Jpeg},
        {"image/bmp", FileKind::Bitmap},
        {"image/x-ms-bmp", FileKind::Bitmap},
        {"image/vnd.microsoft.icon", FileKind::Icon},
        {"audio/x-wav", FileKind::Wav},
        {"audio/mpeg", FileKind::Mp3},
        {"audio/ogg", FileKind::Ogg},
        {"video/mpeg", FileKind::Mpg},
        {"video/quicktime", FileKind::Mov},
        {"video/x-msvideo", FileKind::Avi},
        {"video/x-ms-asf", FileKind::Wmv},
        {"application/gzip", FileKind::Gzip},
        {"application/zip", FileKind::Pkzip},
        {"application/x-rar", FileKind::Rar},
        {"application/x-arj", FileKind::Arj},
        {"application/pdf", FileKind::Pdf},
        {"application/x-java-applet", FileKind::Java},
        {"application/x-shockwave-flash", FileKind::Shockwave},
        {"application/x-dosexec", FileKind::Executable},
        {"text/html", FileKind::Html},
    };
    return map;
}

// Where the detector and `file` part ways by design.
struct Difference {
    // Compared with the bare file name, so the row holds for a sample of that name in whichever
    // folder it lies.
    const char* file;
    FileKind kind;
    const char* why;
};
// Each row must be met by some sample, because the test ends by comparing the names it met with
// the length of this table. When a sample goes, its row has to go too.
const Difference expected_differences[] = {
    {"python-raw.jpg", FileKind::Binary, "a JPEG is only known by its JFIF segment; this one has none"},
    {"test_difflib_expect.html", FileKind::Text, "HTML is only known by a tag at offset 0; this page begins with a line feed"},
    {"cp949.txt", FileKind::Text, "file guesses a DOS program from bytes deep inside this text"},
};

std::string mime_type_of(const std::string& path) {
    // With --brief the output leaves out the file name, so only the type and a line end remain.
    auto result = run_program(file_program, {"--brief", "--mime-type", path});
    EXPECT_EQ(result.exit_code, 0) << path << ": " << result.err;
    // The line end has to go because the type is looked up as a whole key in the map.
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class FileTypeSamples : public ::testing::Test {
protected:
    // Images, an animation and a gzip archive made here.
    std::vector<std::string> made_samples() {
        std::vector<std::string> paths;
        // ImageMagick takes the output format from the extension. The map has no entry for TIFF or
        // PCX, so these two exercise the rule for types without a kind.
        for (const char* name : {"made.gif", "made.png", "made.jpg", "made.bmp", "made.ico", "made.tiff", "made.pcx"}) {
            const std::string path = scratch_.file(name);
            auto result = run_program(convert_program, {"-size", "20x10", "gradient:", path});
            EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
            paths.push_back(path);
        }
        const std::string frames = scratch_.file("frames.gif");
        // Two canvases written to one GIF become two frames. If this step fails, gifsicle has no
        // input and its exit code, checked below, reports it.
        run_program(convert_program, {"-size", "8x8", "xc:red", "xc:blue", frames});
        const std::string animation = scratch_.file("animation.gif");
        auto looped = run_program(gifsicle_program, {"--loopcount=forever", frames, "-o", animation});
        EXPECT_EQ(looped.exit_code, 0) << looped.err;
        paths.push_back(animation);

        const std::string text = scratch_.file("notes.txt");
        test::write_file(text, "a few lines\nof plain text\nto pack\n");
        // The -k option keeps notes.txt beside notes.txt.gz. Without it gzip would remove the text
        // file, which is a sample of its own.
        auto packed = run_program(gzip_program, {"-k", text});
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
        paths.push_back(text);
        paths.push_back(text + ".gz");
        return paths;
    }

    // Holds the made files. The paths from made_samples point into it, so they are of use only
    // within the same test.
    test::ScratchDirectory scratch_;
};

TEST_F(FileTypeSamples, AgreeWithFileMimeTypes) {
    const fs::path python = python_test_folder();
    // This has to stop the test: joining a folder name to an empty path gives a relative path, and
    // the iterator below would throw on it.
    ASSERT_FALSE(python.empty()) << "the Python test-suite package (libpython3.11-testsuite) is not installed";

    std::vector<std::string> paths = made_samples();
    // These folders must exist, since directory_iterator throws on a missing one. It does not
    // descend, so files in subfolders are not taken.
    for (const char* folder : {"imghdrdata", "audiodata", "sndhdrdata", "cjkencodings", "xmltestdata"})
        for (const auto& entry : fs::directory_iterator(python / folder))
            if (entry.is_regular_file()) paths.push_back(entry.path().string());
    // Unlike the folders above, a missing file here is skipped quietly. The checks after the loop
    // notice if that leaves too few samples, a kind without a sample or a difference unmet.
    for (const char* name : {"zipdir.zip", "zip_cp437_header.zip", "testtar.tar", "testtar.tar.xz",
                             "test_difflib_expect.html", "sgml_input.html", "audiotest.au", "mime.types",
                             "empty.vbs", "test_email/data/msg_01.txt", "test_importlib/zipdata01/ziptestdata.zip"})
        if (fs::is_regular_file(python / name)) paths.push_back((python / name).string());
    // A native Linux program: the map ties the executable kind to application/x-dosexec, so this
    // one must come out as Binary or Unknown.
    paths.push_back("/bin/true");

    // Both sets are filled in the loop and checked after it, so that the test cannot pass merely
    // because samples were absent.
    std::set<std::string> kinds_seen;
    std::set<std::string> differences_seen;
    for (const std::string& path : paths) {
        const std::string name = fs::path(path).filename().string();
        const std::string mime = mime_type_of(path);
        const FileKind kind = detect_body_file_kind(test::read_file(path));
        kinds_seen.insert(std::string(file_kind_name(kind)));
        const std::string what = name + " (" + mime + "): " + std::string(file_kind_name(kind));

        const Difference* difference = nullptr;
        for (const Difference& d : expected_differences)
            if (name == d.file) difference = &d;
        // A listed difference goes before the general rules and skips them. For
        // test_difflib_expect.html the row asks for Text, where the map entry for text/html would
        // ask for Html.
        if (difference != nullptr) {
            differences_seen.insert(name);
            EXPECT_EQ(kind, difference->kind) << what << "; expected because " << difference->why;
            continue;
        }
        // The map is asked before the text/ prefix, because text/html has that prefix too but must
        // give Html, not just Text or Unknown.
        auto mapped = kinds_of_mime_types().find(mime);
        if (mapped != kinds_of_mime_types().end()) {
            EXPECT_EQ(kind, mapped->second) << what;
        } else if (mime.starts_with("text/") || mime.starts_with("message/")) {
            // Text without a line feed in its first 90 bytes is not told apart.
            EXPECT_TRUE(kind == FileKind::Text || kind == FileKind::Unknown) << what;
        } else {
            // A type we have no kind for never gets a specific kind.
            EXPECT_TRUE(kind == FileKind::Binary || kind == FileKind::Unknown) << what;
        }
    }
    EXPECT_GE(paths.size(), 60u);
    // These strings must match what file_kind_name returns. Kinds that are in the map but not in
    // this list, such as Mp3 or Pdf, may go without a sample.
    for (const char* kind : {"GIF", "PNG", "JPEG", "Bitmap", "Icon", "WAV", "PKZIP", "GZIP", "HTML", "Text", "Binary"})
        EXPECT_TRUE(kinds_seen.count(kind)) << "no sample of " << kind;
    EXPECT_EQ(differences_seen.size(), std::size(expected_differences));
}

}  // namespace
}  // namespace kelp
