// The selector to serve for a requested Gopher+ view.
#include <gtest/gtest.h>

#include <string>

#include "config/server_config.h"
#include "doc_fixture.h"
#include "io/byte_source.h"
#include "io/request_cmd.h"
#include "publish/document.h"

namespace {

// Checks which selector AddExtension returns for a requested view, given the view table and the
// files present in the data tree. SetUp maps two view types to endings and one ending to a
// decoder; served() parses a request line into a fresh RequestCmd and asks for the view. Each test
// writes its files first, because the answer depends on what is on disk.
class DocView : public DocTest {
  protected:
    void SetUp() override {
        DocTest::SetUp();
        ASSERT_EQ(EXAprocessLine(Config->ext_table, EXT_VIEW, ".ps 0 0 application/postscript"), 1);
        ASSERT_EQ(EXAprocessLine(Config->ext_table, EXT_VIEW, ".txt 0 0 text/plain"), 1);
        add_decoder(".gz", "zcat");
    }
    static std::string served(const char* line, const char* view) {
        RequestCmd cmd;
        BufferSource src(std::string(line) + "\r\n");
        EXPECT_EQ(CMDfromSource(cmd, src), kCMDok);
        return AddExtension(cmd, view);
    }
};

TEST_F(DocView, ViewIsServedFromTheFileWithItsEnding) {
    data.write("docs/paper", "plain\n");
    data.write("docs/paper.ps", "%!PS\n");
    data.write("docs/notes.txt.gz", "packed");
    EXPECT_EQ(served("0/docs/paper", "application/postscript"), "0/docs/paper.ps");
    // Only the compressed file exists: its decoder ending is added as well.
    EXPECT_EQ(served("0/docs/notes", "text/plain"), "0/docs/notes.txt.gz");
}

TEST_F(DocView, SelectorStaysWhenNothingLongerIsFound) {
    data.write("docs/paper", "plain\n");
    // No paper.ps exists here, so even a view with a known ending falls back to the selector as it
    // came. The next two lines cover a view the table lacks and no view.
    EXPECT_EQ(served("0/docs/paper", "application/postscript"), "0/docs/paper");
    EXPECT_EQ(served("0/docs/paper", "image/unknown"), "0/docs/paper");
    EXPECT_EQ(served("0/docs/paper", nullptr), "0/docs/paper");
}

TEST_F(DocView, SelectorWithoutAFilePartStays) {
    EXPECT_EQ(served("", "application/gopher-menu"), "");
    RequestCmd none;
    EXPECT_EQ(AddExtension(none, "text/plain"), "");
}

}  // namespace
