#include "config/ext_table.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "io/openers.h"

namespace {

constexpr int kViewTokens = 5;  // ending, type, prefix, view, language

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first `most` white-space separated words of text; the rest of the text is ignored.
std::vector<std::string_view> split_words(const char* text, int most) {
    std::vector<std::string_view> words;
    const char* p = text;
    while (static_cast<int>(words.size()) < most) {
        while (*p != '\0' && is_blank(*p)) p++;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !is_blank(*p)) p++;
        words.emplace_back(start, static_cast<size_t>(p - start));
    }
    return words;
}

int words_wanted(int kind) {
    switch (kind) {
        case EXT_VIEW:
            return kViewTokens;
        case EXT_BLOCK:
        case EXT_BLOCKREF:
        case EXT_DECODER:
            return 2;
        case EXT_IGNORE:
        case EXT_IGNORE_PATT:
            return 1;
        default:
            return 0;
    }
}

// Whether the last characters of name are ext, compared with cmp (strcmp or strcasecmp).
bool ends_with(const char* name, size_t namelen, const char* ext,
               int (*cmp)(const char*, const char*)) {
    size_t extlen = std::strlen(ext);
    return extlen <= namelen && cmp(name + namelen - extlen, ext) == 0;
}

}  // namespace

int EXAprocessLine(ExtTable& table, int kind, const char* text) {
    int wanted = words_wanted(kind);
    if (text == nullptr || wanted == 0) return 0;
    std::vector<std::string_view> words = split_words(text, wanted);
    // A view line may leave out its language; every other word is required.
    size_t required = kind == EXT_VIEW ? kViewTokens - 1 : static_cast<size_t>(wanted);
    if (words.size() < required) return 0;
    for (size_t i = 0; i < words.size(); i++) {
        size_t limit = kind == EXT_VIEW && i == 4 ? kExtLanguageMax : kExtTokenMax;
        if (words[i].size() > limit) return 0;
    }

    ExtEntry e;
    e.kind = kind;
    e.ext.set(std::string(words[0]));
    if (kind == EXT_VIEW) {
        e.type = words[1][0];
        e.prefix.set(std::string(words[2]));
        e.view.set(std::string(words[3]));
        e.language.set(words.size() > 4 ? std::string(words[4]) : std::string());
    } else if (wanted == 2) {
        e.argument.set(std::string(words[1]));
    }
    if ((kind & EXT_PATTERN_BIT) != 0) e.pattern = SharedPattern(e.ext.c_str());
    table.push(e);
    return 1;
}

namespace {

// The first row for which match gives 1; nullptr after the last row or as soon as match
// gives -1.
template <class Match>
const ExtEntry* find_first(const ExtTable& table, Match match) {
    for (int i = 0; i < table.count(); i++) {
        int m = match(table[i]);
        if (m < 0) return nullptr;
        if (m == 1) return &table[i];
    }
    return nullptr;
}

// The row EXAsearch copies, found by walking the rows.
const ExtEntry* walk_search(const ExtTable& table, const char* name, int kind) {
    size_t namelen = std::strlen(name);
    return find_first(table, [&](const ExtEntry& row) {
        if (row.kind == kind) return ends_with(name, namelen, row.ext.c_str(), strcasecmp) ? 1 : 0;
        if (kind != EXT_IGNORE || row.kind != EXT_IGNORE_PATT) return 0;
        if (!row.pattern.compiled()) return -1;
        return row.pattern.match(name) == 1 ? 1 : 0;
    });
}

// The row EXAcasedSearch copies, found by walking the rows.
const ExtEntry* walk_cased_search(const ExtTable& table, const char* name, int kind) {
    size_t namelen = std::strlen(name);
    return find_first(table, [&](const ExtEntry& row) {
        return row.kind == kind && ends_with(name, namelen, row.ext.c_str(), std::strcmp) ? 1 : 0;
    });
}

int copy_found(const ExtEntry* row, ExtEntry& out) {
    if (row == nullptr) return 0;
    out = *row;
    return 1;
}

}  // namespace

int EXAsearch(const ExtTable& table, ExtEntry& out, const char* name, int kind) {
    if (name == nullptr) return 0;
    return copy_found(walk_search(table, name, kind), out);
}

int EXAcasedSearch(const ExtTable& table, ExtEntry& out, const char* name, int kind) {
    if (name == nullptr) return 0;
    return copy_found(walk_cased_search(table, name, kind), out);
}

namespace {

unsigned char folded(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

ExtIndex::ExtIndex(const ExtTable& table) : table_(table) {}

bool ExtIndex::indexed() const {
    if (built_) return true;
    if (walks_ < kWalksBeforeBuild) {
        walks_++;
        return false;
    }
    build();
    built_ = true;
    return true;
}

void ExtIndex::build() const {
    const ExtTable& table = table_;
    for (size_t c = 0; c < lower_.size(); c++) lower_[c] = folded(static_cast<char>(c));
    for (int i = 0; i < table.count(); i++) {
        const ExtEntry& row = table[i];
        if (row.kind == EXT_IGNORE_PATT) patterns_.push_back(i);
        if (row.kind < 0 || row.kind >= kKinds) continue;
        std::string ending = row.ext.c_str();
        cased_[row.kind].first_row.emplace(ending, i);
        for (char& c : ending) c = static_cast<char>(folded(c));
        folded_[row.kind].first_row.emplace(ending, i);
    }
    for (auto* endings : {&folded_, &cased_}) {
        for (Endings& e : *endings) {
            for (const auto& entry : e.first_row) {
                const std::string& ending = entry.first;
                auto at = std::find_if(e.lengths.begin(), e.lengths.end(),
                                       [&](const Length& l) { return l.length == ending.size(); });
                if (at == e.lengths.end())
                    at = e.lengths.insert(e.lengths.end(), {ending.size(), {}});
                if (!ending.empty()) at->first.set(static_cast<unsigned char>(ending[0]));
            }
            std::sort(e.lengths.begin(), e.lengths.end(),
                      [](const Length& a, const Length& b) { return a.length < b.length; });
        }
    }
}

// The first row (in table order) whose ending ends name, INT_MAX when there is none. The
// name's last characters are folded to lower case once, as far as the longest ending reaches.
int ExtIndex::first_ending(const Endings& endings, const char* name, bool cased) const {
    if (endings.lengths.empty()) return INT_MAX;
    size_t namelen = std::strlen(name);
    size_t reach = std::min(namelen, endings.lengths.back().length);
    const char* tail = name + namelen - reach;  // the characters any ending can cover
    char lower[kExtTokenMax + 1];
    if (!cased) {
        reach = std::min(reach, sizeof lower);
        tail = name + namelen - reach;
        for (size_t i = 0; i < reach; i++)
            lower[i] = static_cast<char>(lower_[static_cast<unsigned char>(tail[i])]);
        tail = lower;
    }
    int first = INT_MAX;
    for (const Length& l : endings.lengths) {
        if (l.length > reach) break;
        const char* start = tail + reach - l.length;
        if (!l.first.test(static_cast<unsigned char>(*start))) continue;
        auto found = endings.first_row.find(std::string_view(start, l.length));
        if (found != endings.first_row.end() && found->second < first) first = found->second;
    }
    return first;
}

const ExtEntry* ExtIndex::search(const char* name, int kind) const {
    if (name == nullptr) return nullptr;
    if (kind < 0 || kind >= kKinds) return nullptr;
    if (!indexed()) return walk_search(table_, name, kind);
    int first = first_ending(folded_[kind], name, false);
    if (kind == EXT_IGNORE) {
        // Patterns and endings are tried in table order; a pattern that does not compile ends
        // the search.
        for (int row : patterns_) {
            if (row > first) break;
            const SharedPattern& p = table_[row].pattern;
            if (!p.compiled()) return nullptr;
            if (p.match(name) == 1) return &table_[row];
        }
    }
    return first == INT_MAX ? nullptr : &table_[first];
}

const ExtEntry* ExtIndex::cased_search(const char* name, int kind) const {
    if (name == nullptr) return nullptr;
    if (kind < 0 || kind >= kKinds) return nullptr;
    if (!indexed()) return walk_cased_search(table_, name, kind);
    int first = first_ending(cased_[kind], name, true);
    return first == INT_MAX ? nullptr : &table_[first];
}

namespace {

// Whether view begins with the row's content type and language ("type language", or "type"
// when the row names no language), compared without regard to case.
bool begins_with_view(const char* view, const ExtEntry& row) {
    size_t n = std::strlen(row.view.c_str());
    if (strncasecmp(view, row.view.c_str(), n) != 0) return false;
    size_t m = row.language.length() > 0 ? std::strlen(row.language.c_str()) : 0;
    return m == 0 || (view[n] == ' ' && strncasecmp(view + n + 1, row.language.c_str(), m) == 0);
}

}  // namespace

int EXAviewSearch(const ExtTable& table, ExtEntry& out, const char* view) {
    if (view == nullptr) return 0;
    bool remembered = false;
    for (int i = 0; i < table.count(); i++) {
        const ExtEntry& row = table[i];
        if (row.kind != EXT_VIEW) continue;
        // A row named with a language still serves a request for its bare content type,
        // unless a later row answers the request exactly.
        if (!remembered && strcasecmp(view, row.view.c_str()) == 0) {
            out = row;
            remembered = true;
        }
        if (begins_with_view(view, row)) {
            out = row;
            return 1;
        }
    }
    return remembered ? 1 : 0;
}

namespace {

// The endings of the decoder rows, in table order.
std::vector<std::string_view> decoder_endings(const ExtTable& table) {
    std::vector<std::string_view> out;
    for (int i = 0; i < table.count(); i++)
        if (table[i].kind == EXT_DECODER) out.push_back(table[i].ext.view());
    return out;
}

// Whether `name` is a decoder's ending after `base` or a beginning of it (regardless of
// case): the name of a file the decoder search of EXAfindFile may ask for.
bool may_be_decoded(std::string_view name, const std::string& base,
                    const std::vector<std::string_view>& endings) {
    for (std::string_view ending : endings) {
        if (ending.size() > name.size()) continue;
        size_t stem = name.size() - ending.size();
        if (stem <= base.size() && name.substr(stem) == ending &&
            strncasecmp(name.data(), base.c_str(), stem) == 0)
            return true;
    }
    return false;
}

// What one pass over a directory tells EXAfindFile.
struct DirMatch {
    bool exact = false;  // entry names `base` regardless of case
    std::string entry;   // the first such entry, else the last whose name is a prefix of base
    std::vector<std::string> decodable;  // the names may_be_decoded takes, until an exact one
};

// The name of the entry of dir that `base` names regardless of case (exact); else the last
// entry in directory order whose name is a prefix of `base` regardless of case; else "".
// One pass: the first exact entry ends it, the last prefix is kept until then.
DirMatch match_entry(DIR* dir, const std::string& base,
                     const std::vector<std::string_view>& endings) {
    DirMatch m;
    while (struct dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            m.exact = true;
            m.entry = e->d_name;
            return m;
        }
        std::string_view name(e->d_name);
        if (name.size() < base.size() && strncasecmp(e->d_name, base.c_str(), name.size()) == 0)
            m.entry = e->d_name;
        if (may_be_decoded(name, base, endings)) m.decodable.emplace_back(name);
    }
    return m;
}

bool exists(const std::string& path) {
    struct stat st;
    return rstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string EXAfindFile(const ExtTable& table, const char* path, const char* view) {
    if (path == nullptr) return "";
    if (*path == '\0') return path;
    std::string result = path;
    ExtEntry row;
    if (EXAviewSearch(table, row, view) == 1) result += row.ext.c_str();
    if (result.size() >= kExtPathMax) return path;

    size_t slash = result.rfind('/');
    std::string dirpart = slash == std::string::npos ? "." : result.substr(0, slash);
    if (dirpart.empty()) dirpart = "/";
    std::string head = slash == std::string::npos ? "" : result.substr(0, slash + 1);
    std::string base = result.substr(head.size());
    // No entry has an empty name: a path ending in "/" matches none, and its directory need
    // not be read (it must still open).
    DirPtr dir = ropendir(dirpart.c_str());
    if (!dir) return path;
    std::vector<std::string_view> endings = decoder_endings(table);
    bool listed = !base.empty();
    DirMatch m;
    if (listed) {
        m = match_entry(dir.get(), base, endings);
        if (m.exact) return head + m.entry;
        if (!m.entry.empty()) result = head + m.entry;
    }

    for (std::string_view ending : endings) {
        std::string candidate = result;
        candidate += ending;
        if (candidate.size() >= kExtPathMax) continue;
        // A file of the directory just read that it did not list is not asked for.
        std::string_view name = std::string_view(candidate).substr(head.size());
        if (listed && name.find('/') == std::string_view::npos &&
            std::find(m.decodable.begin(), m.decodable.end(), name) == m.decodable.end())
            continue;
        if (exists(candidate)) return candidate;
    }
    return path;
}
