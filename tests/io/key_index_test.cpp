// The key index answers every lookup as a scan of the sequence in order would, whatever the
// hashes collide on: keys present, absent, duplicated, changed, removed, and more keys than
// were reserved for.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/key_index.h"

namespace {

// A sequence of keys with its index, changed the way a menu changes its items.
class Keyed {
  public:
    explicit Keyed(KeyIndex::Hash hash, int reserved = 0) : index_(hash) {
        index_.reserve(reserved);
    }

    void append(const std::string& key) {
        keys_.push_back(key);
        index_.add(static_cast<int>(keys_.size()) - 1, reader());
    }
    void rekey(int i, const std::string& key) {
        index_.drop(i, reader());
        keys_[static_cast<size_t>(i)] = key;
        index_.add(i, reader());
    }
    void remove(int i) {
        index_.drop(i, reader());
        keys_.erase(keys_.begin() + i);
        index_.close_gap(i);
    }
    // Every position filed again in order, as after a sort.
    void refile() {
        index_.clear();
        for (int i = 0; i < static_cast<int>(keys_.size()); i++) index_.add(i, reader());
    }

    int find(std::string_view key) const { return index_.find(key, reader()); }
    // The first position holding key, by a scan; -1 for the empty key, which is never filed.
    int scan(std::string_view key) const {
        if (key.empty()) return -1;
        for (size_t i = 0; i < keys_.size(); i++)
            if (keys_[i] == key) return static_cast<int>(i);
        return -1;
    }
    const std::vector<std::string>& keys() const { return keys_; }

  private:
    static std::string_view key_at(const void* owner, int i) {
        return static_cast<const Keyed*>(owner)->keys_[static_cast<size_t>(i)];
    }
    KeyIndex::Keys reader() const { return {this, &Keyed::key_at}; }

    std::vector<std::string> keys_;
    KeyIndex index_;
};

void expect_lookups_match_a_scan(const Keyed& k, const std::string& step) {
    std::vector<std::string> asked = k.keys();
    for (const char* absent : {"", "absent", "a ", "A", "aa"}) asked.emplace_back(absent);
    for (const std::string& key : asked) EXPECT_EQ(k.find(key), k.scan(key)) << step << ": " << key;
}

size_t all_the_same(std::string_view) {
    return 0xffffffffu;  // every key's home is the table's last slot: runs wrap around
}
size_t by_length(std::string_view key) {
    return key.size() % 3;
}
size_t same_low_bits(std::string_view key) {
    // Differs only above the 32 bits the index keeps.
    return static_cast<size_t>(key.size()) << 32 | 7u;
}

struct HashCase {
    const char* name;
    KeyIndex::Hash hash;
};
const HashCase kHashes[] = {{"default", KeyIndex::default_hash},
                            {"all the same", all_the_same},
                            {"by length", by_length},
                            {"same low bits", same_low_bits}};

enum class Op { kAppend, kRekey, kRemove, kRefile };
struct Step {
    Op op;
    int position;  // kRekey, kRemove
    const char* key;
};

// Duplicates, the empty key, changes to and from a key, removals at the front, middle and end
// of a key's positions and of the sequence, and a refiling after all that.
const Step kSteps[] = {
    {Op::kAppend, 0, "a"},
    {Op::kAppend, 0, "b"},
    {Op::kAppend, 0, ""},
    {Op::kAppend, 0, "c"},
    {Op::kAppend, 0, "b"},
    {Op::kAppend, 0, "a"},
    {Op::kAppend, 0, "dd"},
    {Op::kAppend, 0, "b"},
    {Op::kAppend, 0, "eee"},
    {Op::kRekey, 1, "b"},
    {Op::kRekey, 4, "c"},
    {Op::kRekey, 3, "b"},
    {Op::kRekey, 2, "a"},
    {Op::kRekey, 0, ""},
    {Op::kRekey, 6, "dd"},
    {Op::kRemove, 0, nullptr},
    {Op::kRemove, 3, nullptr},
    {Op::kRemove, 6, nullptr},
    {Op::kAppend, 0, "a"},
    {Op::kRekey, 0, "fff"},
    {Op::kRemove, 1, nullptr},
    {Op::kRefile, 0, nullptr},
    {Op::kRekey, 2, "c"},
    {Op::kAppend, 0, "fff"},
    {Op::kRemove, 0, nullptr},
    {Op::kRemove, 0, nullptr},
    {Op::kRemove, 0, nullptr},
    // A key's last position leaves it, another comes after, then the first one leaves.
    {Op::kAppend, 0, "g"},
    {Op::kAppend, 0, "g"},
    {Op::kRekey, 5, "h"},
    {Op::kAppend, 0, "g"},
    {Op::kRekey, 4, ""},
    // A key gains a position ahead of its first, which then leaves again.
    {Op::kRekey, 0, "g"},
    {Op::kRekey, 0, "i"},
};

void apply(Keyed& k, const Step& s) {
    switch (s.op) {
        case Op::kAppend:
            k.append(s.key);
            break;
        case Op::kRekey:
            k.rekey(s.position, s.key);
            break;
        case Op::kRemove:
            k.remove(s.position);
            break;
        case Op::kRefile:
            k.refile();
            break;
    }
}

TEST(KeyIndex, EveryLookupAgreesWithAScanThroughChangesAndRemovals) {
    for (const HashCase& h : kHashes) {
        SCOPED_TRACE(h.name);
        Keyed k(h.hash);
        expect_lookups_match_a_scan(k, "empty");
        int n = 0;
        for (const Step& s : kSteps) {
            apply(k, s);
            expect_lookups_match_a_scan(k, "step " + std::to_string(n++));
        }
    }
}

TEST(KeyIndex, GrowsBeyondTheReservedCount) {
    for (const HashCase& h : kHashes) {
        SCOPED_TRACE(h.name);
        const int n = h.hash == KeyIndex::default_hash ? 5000 : 300;
        Keyed k(h.hash, 4);
        for (int i = 0; i < n; i++) k.append("key" + std::to_string(i % (n / 2)));
        for (int i = 0; i < n / 2; i++) {
            std::string key = "key" + std::to_string(i);
            ASSERT_EQ(k.find(key), i) << key;
        }
        EXPECT_EQ(k.find("key" + std::to_string(n)), -1);
        // Dropping every first holder leaves the duplicates to answer.
        for (int i = 0; i < n / 2; i++) k.rekey(i, "");
        EXPECT_EQ(k.find("key0"), n / 2);
        EXPECT_EQ(k.find("key" + std::to_string(n / 2 - 1)), n - 1);
    }
}

// An index with nothing filed reads no key: it may be asked before its owner holds any.
TEST(KeyIndex, AnIndexWithNothingFiledFindsNothing) {
    KeyIndex index;
    KeyIndex::Keys none{nullptr, nullptr};
    EXPECT_EQ(index.find("a", none), -1);
    index.reserve(100);
    EXPECT_EQ(index.find("a", none), -1);
    index.clear();
    EXPECT_EQ(index.find("a", none), -1);
}

}  // namespace
