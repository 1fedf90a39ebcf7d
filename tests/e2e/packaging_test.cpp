// What an administrator installs: the manuals (clean for mandoc's lint, naming every keyword
// of the reader and every option of the command line) and the tree "cmake --install" makes.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "config/config_checks.h"
#include "e2e_fixture.h"
#include "server/options.h"

namespace e2e {
namespace {

std::string source(const std::string& rel) {
    return std::string(MENUD_SOURCE_DIR) + "/" + rel;
}

// The words that follow ".It Cm" or ".It Fl" on the lines of a manual.
std::set<std::string> items(const std::string& manual, const std::string& macro) {
    // A manual that cannot be opened yields an empty set, so the tests that look words up in it
    // fail.
    std::ifstream in(source(manual));
    std::set<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream parts(line);
        std::string it, m, word;
        // With the macro "Dv", the line ".It Dv SIGTERM , Dv SIGINT" gives SIGTERM here; the loop
        // below then passes over the comma, meets the second Dv and takes SIGINT. A line of fewer
        // than three words fails the stream, which ends that loop as well.
        if (parts >> it >> m >> word && it == ".It" && m == macro) words.insert(word);
        // ".It Dv SIGTERM , Dv SIGINT" and the like name more than one.
        while (parts >> word)
            if (word == macro && parts >> word) words.insert(word);
    }
    return words;
}

TEST(Manuals, PassMandocsLint) {
    if (!have_program("mandoc")) GTEST_SKIP() << "mandoc is not installed";
    for (const char* manual :
         {"packaging/menud.8", "packaging/menud.conf.5", "packaging/menud-mkchroot.8"}) {
        // With -W warning, a message of that level or worse makes the exit status nonzero.
        ProgramResult r = run_program({"mandoc", "-T", "lint", "-W", "warning", source(manual)});
        EXPECT_EQ(r.exit_code(), 0) << manual << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << manual;
    }
}

TEST(Manuals, TheConfigurationManualDescribesEveryKeywordTheReaderKnows) {
    std::set<std::string> described;
    for (const std::string& w : items("packaging/menud.conf.5", "Cm")) {
        std::string upper;
        // The manual may write a keyword in mixed case, while the lookup below is exact. The cast
        // is needed because toupper is undefined for a negative char.
        for (char c : w) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        described.insert(upper);
    }
    std::vector<std::string> keywords = GDCkeywordNames();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GT(keywords.size(), 20u);
    for (const std::string& k : keywords) EXPECT_TRUE(described.count(k)) << k;
}

TEST(Manuals, TheServerManualDescribesEveryOption) {
    std::set<std::string> described = items("packaging/menud.8", "Fl");
    std::string options = kOptionString;
    for (char c : options) {
        // A colon is no option letter: "ab:" asks the manual for -a and -b.
        if (c == ':') continue;
        EXPECT_TRUE(described.count(std::string(1, c))) << "-" << c;
    }
    // Every option the usage text names is one that exists.
    ProgramResult help = run_program({menud_binary(), "--help"});
    ASSERT_EQ(help.exit_code(), 0);
    std::istringstream lines(help.out);
    std::string line;
    std::getline(lines, line);  // the synopsis
    while (std::getline(lines, line)) {
        // Three blanks and the dash fill positions 0 to 3, so line[4] is the option letter. The
        // assertion stops the test before a shorter line could be indexed past its end.
        ASSERT_EQ(line.rfind("   -", 0), 0u) << line;
        EXPECT_NE(options.find(line[4]), std::string::npos) << line;
    }
}

bool is_link_to(const std::string& path, const std::string& target) {
    char buf[256];
    // readlink adds no terminating null, so the text is built from the returned length. A missing
    // path or one that is not a link returns -1 and counts as false.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

std::string mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    // The mask drops the file type and keeps the set-id and sticky bits: 0100755 becomes "0755".
    // An absent file gives "missing", which then shows in the failed comparison.
    std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

// Whether the text holds the path as a word of its own.
bool names_binary(const std::string& text, const std::string& path) {
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
        // A blank or tab must follow the path, so "/usr/sbin/menud-mkchroot" does not count as
        // naming "/usr/sbin/menud", and the search goes on. A path that ends its line or the text
        // does not count either.
        char after = at + path.size() < text.size() ? text[at + path.size()] : '\n';
        if (after == ' ' || after == '\t') return true;
    }
    return false;
}

TEST(Install, CmakeInstallIntoADestdirMakesTheWholeTreeAndKeepsAnExistingConfiguration) {
    if (!have_program("cmake")) GTEST_SKIP() << "cmake is not installed";
    TempDir dest;
    auto install = [&] {
        // DESTDIR goes in front of the absolute install paths, so /usr/sbin/menud lands inside the
        // temporary directory. This step builds nothing: the build tree must be complete already.
        return run_program({"cmake", "--install", MENUD_BINARY_DIR, "--prefix", "/usr"},
                           {{"DESTDIR", dest.path()}});
    };
    ProgramResult r = install();
    ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
    std::string root = dest.path();
    EXPECT_EQ(mode_of(root + "/usr/sbin/menud"), "0755");
    EXPECT_EQ(mode_of(root + "/usr/sbin/menud-mkchroot"), "0755");
    // The link text itself is compared. Being relative, it leads to the neighbouring file both
    // under this directory and in the final place.
    EXPECT_TRUE(is_link_to(root + "/usr/sbin/menuls", "menud"));
    EXPECT_TRUE(is_link_to(root + "/usr/share/man/man8/menuls.8", "menud.8"));
    for (const char* file :
         {"/usr/share/man/man8/menud.8", "/usr/share/man/man8/menud-mkchroot.8",
          "/usr/share/man/man5/menud.conf.5", "/usr/lib/systemd/system/menud.service",
          "/usr/lib/systemd/system/menud.socket", "/usr/lib/systemd/system/menud@.service",
          "/usr/share/menud/inetd.conf", "/usr/share/menud/menud.conf.sample"})
        EXPECT_EQ(mode_of(root + file), "0644") << file;
    // The configuration holds the ticket key.
    EXPECT_EQ(mode_of(root + "/opt/lib/gopher/menud.conf"), "0600");
    // No configuration was there before, so the first install puts the example in its place.
    EXPECT_EQ(read_file(root + "/opt/lib/gopher/menud.conf"),
              read_file(source("examples/menud.conf")));
    // The units and the inetd line name the installed binary.
    for (const char* file :
         {"/usr/lib/systemd/system/menud.service", "/usr/lib/systemd/system/menud@.service",
          "/usr/share/menud/inetd.conf"})
        EXPECT_TRUE(names_binary(read_file(root + file), "/usr/sbin/menud")) << file;

    // Runs the installed copy, not the one in the build tree, because CMake can rewrite a binary's
    // run path while installing it.
    ProgramResult version = run_program({root + "/usr/sbin/menud", "-V"});
    EXPECT_EQ(version.exit_code(), 0);
    EXPECT_EQ(version.out.rfind("menud ", 0), 0u);

    // Installed again: the administrator's configuration stays, the sample is renewed.
    std::ofstream(root + "/opt/lib/gopher/menud.conf") << "Site: mine\n";
    // Both files now differ from the example, so the second install shows which one it keeps and
    // which it overwrites. Each temporary stream closes at the end of its statement, so the text
    // is in the file before the install runs.
    std::ofstream(root + "/usr/share/menud/menud.conf.sample") << "old\n";
    r = install();
    ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
    EXPECT_EQ(read_file(root + "/opt/lib/gopher/menud.conf"), "Site: mine\n");
    EXPECT_EQ(read_file(root + "/usr/share/menud/menud.conf.sample"),
              read_file(source("examples/menud.conf")));
}

}  // namespace
}  // namespace e2e
