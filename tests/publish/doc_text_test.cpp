// Text documents: CR LF line ends, a lone "." doubled, the final ".", long lines, byte
// ranges, the Gopher+ header, ASK documents, refusals.
#include <gtest/gtest.h>

#include <string>

#include "config/server_config.h"
#include "doc_fixture.h"
#include "io/globals.h"
#include "publish/document.h"

namespace {

class DocText : public DocTest {
  protected:
    std::string text_of(const std::string& bytes, long start = 0, long end = -1, int gplus = 0) {
        data.write("doc.txt", bytes);
        return text_at("/doc.txt", start, end, gplus);
    }
};

struct TextCase {
    const char* name;
    std::string stored;
    std::string sent;
};

// Every case goes out converted, and again from the converted copy the first request left
// (see text_copy_test.cpp): the two replies are the same.
TEST_F(DocText, LinesGetCrLfAndALoneDotIsDoubled) {
    TextCopiesOfEveryFile copies;
    std::string block = many_lines(300000, 71);  // several read and write blocks
    std::string crlf_block;
    for (char c : block) crlf_block += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const TextCase cases[] = {
        {"lf lines", "a\nb\n", "a\r\nb\r\n.\r\n"},
        {"crlf lines", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"lone cr inside a line", "a\rb\n\rc\n", "a\rb\r\n\rc\r\n.\r\n"},
        {"no final line end", "a\nlast", "a\r\nlast\r\n.\r\n"},
        {"empty file", "", ".\r\n"},
        {"blank lines kept", "\n\nx\n\n", "\r\n\r\nx\r\n\r\n.\r\n"},
        {"lone dot", "a\n.\nb\n", "a\r\n..\r\nb\r\n.\r\n"},
        {"lone dot with cr lf", ".\r\n", "..\r\n.\r\n"},
        {"lone dot at the end without line end", "a\n.", "a\r\n..\r\n.\r\n"},
        {"two dots untouched", "..\n", "..\r\n.\r\n"},
        {"dot with text untouched", ". \n.x\n", ". \r\n.x\r\n.\r\n"},
        {"only two line-end characters go", "a\r\r\n", "a\r\r\n.\r\n"},
        {"carriage returns at the end of the input", "a\r\r", "a\r\n.\r\n"},
        {"nul bytes kept", std::string("a\0b\n", 4), std::string("a\0b\r\n.\r\n", 8)},
        {"larger than a block", block, crlf_block + ".\r\n"},
    };
    int i = 0;
    for (const TextCase& c : cases) {
        // A file of its own: a rewrite within one tick of the file clock could keep the times
        // a copy is checked against (no copy is made of so fresh a file but in this test).
        std::string name = "case" + std::to_string(i++) + ".txt";
        data.write(name, c.stored);
        EXPECT_EQ(text_at("/" + name), c.sent) << c.name;
        EXPECT_EQ(text_copy_body(name), c.sent) << c.name << ", the copy";
        EXPECT_EQ(text_at("/" + name), c.sent) << c.name << ", from the copy";
    }
}

TEST_F(DocText, ProgramOutputKeepsALoneDot) {
    EXECflag = 1;
    EXPECT_EQ(text_of("a\n.\n"), "a\r\n.\r\n.\r\n");
}

TEST_F(DocText, EveryLongLineEndsWithOneCrLfAndIsNeverSplit) {
    // Lengths around the 512-byte and 1023-byte limits of a line buffer, and far beyond.
    for (size_t len : {511u, 512u, 1021u, 1022u, 1023u, 1024u, 2046u, 2047u, 5000u, 70000u}) {
        std::string line(len, 'x');
        line[0] = 'A';
        line[len - 1] = 'Z';
        for (const char* end : {"\n", "\r\n"}) {
            std::string got = text_of(line + end + "next" + end + line);
            EXPECT_EQ(got, line + "\r\nnext\r\n" + line + "\r\n.\r\n")
                << len << " bytes, line end " << (end[0] == '\r' ? "CR LF" : "LF");
        }
    }
}

// Lines of every length up to a few hundred bytes, with both line ends, over several read
// buffers: each line comes out as it would alone, wherever a buffer ends.
TEST_F(DocText, ManyLinesOverSeveralReadBuffersComeOutOneByOne) {
    std::string stored;
    std::string sent;
    for (size_t i = 0; stored.size() < 300000; i++) {
        std::string line =
            i % 97 == 0 ? "." : std::string(i % 301, static_cast<char>('a' + i % 26));
        stored += line + (i % 3 == 0 ? "\r\n" : "\n");
        sent += (line == "." ? ".." : line) + "\r\n";
    }
    EXPECT_EQ(text_of(stored), sent + ".\r\n");
}

TEST_F(DocText, CarriageReturnsInsideALongLineStay) {
    std::string line = std::string(1022, 'x') + "\r" + std::string(10, 'y');
    EXPECT_EQ(text_of(line + "\n"), line + "\r\n.\r\n");
    std::string two = std::string(1021, 'x') + "\r\r" + "tail";
    EXPECT_EQ(text_of(two + "\r\n"), two + "\r\n.\r\n");
}

TEST_F(DocText, GopherPlusRequestGetsTheHeaderFirst) {
    EXPECT_EQ(text_of("a\n", 0, -1, 1), "+-1\r\na\r\n.\r\n");
}

TEST_F(DocText, RangeStartsAtTheOffsetAndStopsAfterTheLineReachingTheEnd) {
    // Lines of 30 bytes each: "line 00 " followed by 21 letters and a line feed.
    std::string stored;
    for (int i = 0; i < 20; i++) {
        char head[16];
        std::snprintf(head, sizeof head, "line %02d ", i);
        stored += head + std::string(21, 'a' + i) + "\n";
    }
    auto crlf = [](const std::string& lf) {
        std::string out;
        for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    // Byte 100 is inside line 3 (bytes 90..119); the line carrying the position to 200 is
    // line 6 (bytes 180..209).
    EXPECT_EQ(text_of(stored, 100, 200), crlf(stored.substr(100, 210 - 100)) + ".\r\n");
    // An end exactly at a line end stops there.
    EXPECT_EQ(text_of(stored, 0, 60), crlf(stored.substr(0, 60)) + ".\r\n");
    // No end: from the offset to the end of the file.
    EXPECT_EQ(text_of(stored, 570), crlf(stored.substr(570)) + ".\r\n");
    // A start beyond the file sends nothing but the final line.
    EXPECT_EQ(text_of(stored, 5000, 6000), ".\r\n");
}

TEST_F(DocText, MissingFileIsReported) {
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/nope.txt", 0, -1, 0); }),
              plain_error("'/nope.txt' does not exist!!"));
}

TEST_F(DocText, AskDocumentWithoutAnswersIsRefused) {
    data.write("form", "the form\n");
    data.write("form.ask", "Ask: Name?\n");
    EXPECT_TRUE(IsAskfile("/form"));
    EXPECT_FALSE(IsAskfile("/form.ask"));

    EXPECT_EQ(reply([](int sock) { printfile(sock, "/form", 0, -1, 1); }),
              plain_error(" Missing input data to ASK form"));
    // Answers that came with a plain request do not count.
    ASKfile.set("/tmp/gdataXXXX");
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/form", 0, -1, 0); }),
              plain_error(" This ASK form needs a gopher+ client"));
    // A Gopher+ request with answers is served.
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/form", 0, -1, 1); }),
              "+-1\r\nthe form\r\n.\r\n");
}

TEST_F(DocText, RefusedHostGetsTheConfiguredTextAndIsLogged) {
    Config->bummer_msg.set("Go away");
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default !r"), 1);
    data.write("doc.txt", "secret\n");
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/doc.txt", 0, -1, 0); }),
              plain_error("Go away"));
    EXPECT_NE(log_text().find("Denied access for /doc.txt\n"), std::string::npos) << log_text();
}

TEST_F(DocText, BusyHostIsToldToComeBack) {
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default 2"), 1);
    NUMmenuds = 5;
    data.write("doc.txt", "x\n");
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/doc.txt", 0, -1, 0); }),
              plain_error("Sorry, too busy right now. Try again in a few minutes"));
}

TEST_F(DocText, ClientGoneEndsTheProcessWithStatusMinusOne) {
    data.write("big.txt", std::string(1 << 20, 'x') + "\n" + std::string(1 << 20, 'y') + "\n");
    EXPECT_EXIT(printfile_to_gone_client("/big.txt"), ::testing::ExitedWithCode(255), "");
    EXPECT_NE(log_text().find("Client went away\n"), std::string::npos) << log_text();
}

}  // namespace
