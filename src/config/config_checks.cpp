/*
 * Judges one keyword and its value and answers with a sentence for the administrator, an empty
 * string meaning no objection. GDCcheckLine asks GDCkeywordValue for the kind of value, settles
 * unknown keywords and missing values itself, and sends numbers to check_number and parsed lines
 * to check_line. ConfigReader::apply calls it before GDCtokens stores anything, and turns to
 * GDCrefusalReason when a handler refuses a value that passed here.
 */
#include "config/config_checks.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/site_table.h"
#include "io/regex.h"
#include "io/strformat.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool blank_or_empty(const char* value) {
    while (is_blank(*value)) value++;
    return *value == '\0';
}

// The first word of text (up to a space or tab).
std::string first_word(const char* text) {
    const char* end = text;
    while (*end != '\0' && !is_blank(*end)) end++;
    return std::string(text, static_cast<size_t>(end - text));
}

std::string check_number(const char* keyword, const char* value) {
    // strtol alone would skip leading white space and answer 0 for a text without digits, so a
    // digit, after at most one sign, is required first.
    const char* p = value;
    if (*p == '-' || *p == '+') p++;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return strformat("%s takes a number, not '%s'", keyword, value);
    // strtol sets errno on overflow but does not clear it on success; an old ERANGE would condemn
    // a good number.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    // Trailing blanks are allowed: "12 " passes, "12x" does not.
    if (!blank_or_empty(end)) return strformat("%s takes a number, not '%s'", keyword, value);
    // Both tests are needed: where long has 64 bits, 3000000000 raises no ERANGE and only the
    // INT_MAX test catches it; where long is as wide as int, only ERANGE does.
    if (errno == ERANGE || n > INT_MAX || n < INT_MIN)
        return strformat("%s: the number %s is too large", keyword, value);
    return "";
}

std::string check_pattern(const char* keyword, const std::string& pattern) {
    // The check compiles the pattern for the rows that will hold it.
    SharedPattern compiled(pattern.c_str());
    if (compiled.compiled()) return "";
    return strformat("%s: the pattern '%s' does not compile: %s", keyword, pattern.c_str(),
                     compiled.error().c_str());
}

// A numeric access pattern is compared with the dotted client address: up to four numbers
// of at most 255, a trailing dot allowed (a plain prefix).
bool is_address_or_start(std::string_view p) {
    int parts = 0;
    size_t i = 0;
    // Each round takes one number and the dot after it. "192.0.2" ends inside the third round with
    // parts at 3; "10." ends at the loop condition after its dot, with parts at 1.
    while (i < p.size()) {
        size_t start = i;
        int n = 0;
        // Three digits at most keep n below 1000. In "1234" the loop stops before the 4, which
        // then fails the test for a dot.
        while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])) && i - start < 3)
            n = n * 10 + (p[i++] - '0');
        // No digit at this place means an empty number, as in "1..2".
        if (i == start || n > 255) return false;
        if (++parts > 4) return false;
        if (i == p.size()) break;
        if (p[i] != '.') return false;
        i++;
    }
    return parts > 0;
}

// A host name pattern is compared with a confirmed host name, label by label.
bool is_name_or_domain(std::string_view p) {
    // A leading dot passes, which admits ".example.org"; a "*" does not.
    for (char c : p) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return !p.empty();
}

std::string check_access(const char* value) {
    std::string host = first_word(value);
    if (host == "default") return "";
    if (host.find_first_of(":/") != std::string::npos) {
        if (SiteIsNetworkPattern(host.c_str())) return "";
        return strformat(
            "Access: '%s' can never match: give an IPv6 address or its leading groups "
            "(\"2001:db8:\"), or a network as address/bits (\"10.0.0.0/8\", \"2001:db8::/32\")",
            host.c_str());
    }
    // An empty host reads the terminating zero here, is no digit, and is refused by
    // is_name_or_domain.
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
        if (is_address_or_start(host)) return "";
        return strformat(
            "Access: '%s' can never match: a host beginning with a digit is compared with the "
            "client's dotted address, so give the address or its leading numbers (\"192.0.2\")",
            host.c_str());
    }
    if (is_name_or_domain(host)) return "";
    return strformat(
        "Access: '%s' can never match: give a host name, a domain (\".example.org\"), an "
        "address or its leading numbers, or a network as address/bits; there are no wildcards",
        host.c_str());
}

std::string check_auxconf(const char* value) {
    std::string pattern;
    std::string file;
    if (!GDCsplitAuxconf(value, pattern, file)) return "";  // the table refuses it, with a reason
    // A value such as "pattern " splits successfully with an empty file name, so GDCsplitAuxconf's
    // result does not cover this case.
    if (file.empty()) return "AuxConf: no file is named after the pattern";
    return check_pattern("AuxConf", pattern);
}

// The checks of keywords whose value holds a pattern or a host.
std::string check_line(const char* keyword, const char* value) {
    if (strcasecmp(keyword, "IGNORE_PATT") == 0)
        return check_pattern("Ignore_Patt", first_word(value));
    if (strcasecmp(keyword, "FILESEP") == 0) return check_pattern("FileSep", value);
    if (strcasecmp(keyword, "ACCESS") == 0) return check_access(value);
    if (strcasecmp(keyword, "PROXYFROM") == 0) {
        std::string problem = check_access(value);
        // Relies on each message of check_access beginning with "Access"; a new message there must
        // do the same, or this cuts into its text.
        if (!problem.empty()) problem.replace(0, std::strlen("Access"), "ProxyFrom");
        return problem;
    }
    if (strcasecmp(keyword, "AUXCONF") == 0) return check_auxconf(value);
    if (strcasecmp(keyword, "AUTHITEM") == 0) {
        // Cuts at the first space as split_at_space in auth_tables.cpp does, so the pattern tested
        // is the one that gets stored. Without a space the answer is empty, and the handler's own
        // refusal leads to the AUTHITEM text in kForms.
        const char* space = std::strchr(value, ' ');
        if (space != nullptr) return check_pattern("AuthItem", space + 1);
    }
    return "";
}

struct Form {
    const char* keyword;
    const char* text;
};

// What each keyword parsed by a table expects, for the administrator who got it wrong.
const Form kForms[] = {
    {"ACCESS", "Access takes a host and its rights: \"Access: host rights [limit]\""},
    {"VIEWEXT",
     "ViewExt takes \"ending type prefix content-type [language]\" (words of at most 63 "
     "characters, the language at most 15)"},
    {"BLOCKEXT", "BlockExt takes \"ending block-name\" (words of at most 63 characters)"},
    {"BLOCKREFEXT", "BlockRefExt takes \"ending block-name\" (words of at most 63 characters)"},
    {"IGNORE", "Ignore takes a file-name ending of at most 63 characters"},
    {"IGNORE_PATT", "Ignore_Patt takes a pattern of at most 63 characters"},
    {"DECODER", "Decoder takes \"ending program\" (words of at most 63 characters)"},
    {"AUTHSCRIPT", "AuthScript takes \"name command-line\""},
    {"AUTHITEM", "AuthItem takes \"method pattern\""},
    {"AUXCONF",
     "AuxConf takes \"pattern file\", or \"\\\"pattern\\\" file\" for a pattern with "
     "blanks"},
    {"MAXCONNECTIONS", "MaxConnections takes a number of connections (0: no limit)"},
    {"MAXPERCLIENT", "MaxPerClient takes a number of connections (0: no limit)"},
    {"BINDADDRESS", "BindAddress takes an IPv4 or IPv6 address"},
    {"PROXYFROM", "ProxyFrom takes a host pattern, as Access does"},
    {"ANNOUNCEPORT", "AnnouncePort takes a port number (0: the listening port)"},
};

}  // namespace

std::string GDCcheckLine(const char* keyword, const char* value) {
    KeywordValue kind = GDCkeywordValue(keyword);
    if (kind == KeywordValue::Unknown) {
        size_t len = std::strlen(keyword);
        if (strcasecmp(keyword, "ext") == 0)
            return "unknown keyword 'ext': extensions are given with ViewExt lines now";
        // ConfigReader::apply takes everything up to the colon as the keyword, so "Admin : x"
        // arrives as "Admin " and matches no row.
        if (len > 0 && is_blank(keyword[len - 1]))
            return strformat("unknown keyword '%s': no blank may stand before the colon", keyword);
        return strformat("unknown keyword '%s'", keyword);
    }
    // PIDFILE is a Text keyword, so this must precede the return for Text. An empty value is let
    // through.
    if (strcasecmp(keyword, "PIDFILE") == 0 && *value != '\0' && *value != '/')
        return strformat("PIDFile takes an absolute path, not '%s'", value);
    // Text keywords may be empty, which is why this stands before the test for a missing value.
    if (kind == KeywordValue::Text) return "";
    if (blank_or_empty(value)) return strformat("%s needs a value", keyword);
    if (kind == KeywordValue::Number) return check_number(keyword, value);
    if (kind == KeywordValue::Line) return check_line(keyword, value);
    return "";
}

std::string GDCrefusalReason(const char* keyword) {
    // A keyword without a row in kForms gets the general sentence below.
    for (const Form& f : kForms) {
        if (strcasecmp(keyword, f.keyword) == 0) return f.text;
    }
    return strformat("%s: the value is not understood", keyword);
}
