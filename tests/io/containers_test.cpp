/*
 * Pins down how CountedString and PtrArray manage their memory, not only what they contain.
 * Clearing either with init() keeps its storage for the next value, so the tests compare
 * addresses, capacities and construction counts. Copies are independent of their source, while
 * moves hand the storage over and leave a source that can be filled again. The counting tests
 * share the static totals in Counted, so each one resets the totals it reads before building its
 * array.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "io/counted_string.h"
#include "io/ptr_array.h"

// A string that was never set has a null value, which callers can tell from an empty one. Capacity
// includes the terminator, so "" needs 1.
TEST(CountedString, EmptyValueIsAValueWithCapacityOne) {
    CountedString s;
    EXPECT_EQ(s.value(), nullptr);
    EXPECT_EQ(s.capacity(), 0);
    s.set("");
    ASSERT_NE(s.value(), nullptr);
    EXPECT_STREQ(s.value(), "");
    EXPECT_EQ(s.capacity(), 1);
}

TEST(CountedString, ClearingKeepsTheBufferForTheNextValue) {
    CountedString s;
    s.set("abcdef");
    const char* buf = s.buffer();
    s.init();
    EXPECT_EQ(s.value(), nullptr);
    // A negative capacity marks a cleared string that still owns its buffer: "abcdef" and its NUL
    // took 7 bytes, hence -7. Setting a value that fits makes it 7 again without a new allocation.
    EXPECT_EQ(s.capacity(), -7);
    s.set("xy");
    EXPECT_STREQ(s.value(), "xy");
    EXPECT_EQ(s.capacity(), 7);
    EXPECT_EQ(s.buffer(), buf);
    s.set("longer than seven");
    // The new value does not fit in 7 bytes, so the buffer grows to exactly 17 characters and a
    // NUL.
    EXPECT_EQ(s.capacity(), 18);
    EXPECT_EQ(s.length(), 17);
}

// A source can be without a value in two ways, never set or cleared with its buffer kept. Both
// must wipe what the destination held, or the old text would survive the assignment.
TEST(CountedString, CopyFromClearedOrNeverSetClearsTheDestination) {
    CountedString src, dst;
    dst.set("keep?");
    dst = src;
    EXPECT_EQ(dst.value(), nullptr);
    src.set("v");
    src.init();
    dst.set("again");
    dst = src;
    EXPECT_EQ(dst.value(), nullptr);
    src.set("copied");
    dst = src;
    EXPECT_STREQ(dst.value(), "copied");
    EXPECT_NE(dst.buffer(), src.buffer());
}

TEST(CountedString, SettingFromItsOwnValueIsSafe) {
    CountedString s;
    s.set("abcdef");
    // The argument points into the string's own buffer, so set() must not lose those bytes before
    // it has copied them.
    s.set(s.value() + 2);
    EXPECT_STREQ(s.value(), "cdef");
}

TEST(CountedString, KnowsTheLengthOfItsValue) {
    CountedString s;
    EXPECT_EQ(s.view(), "");
    s.set("abcdef");
    EXPECT_EQ(s.view(), "abcdef");
    s.set("xy");  // in the same buffer
    EXPECT_EQ(s.view(), "xy");
    EXPECT_EQ(s.length(), 2);
    s.init();
    EXPECT_EQ(s.view(), "");
    EXPECT_EQ(s.length(), 0);
    s.set("");
    EXPECT_EQ(s.view(), "");
    EXPECT_TRUE(s.has_value());
}

TEST(CountedString, MovingHandsTheBufferOverAndLeavesTheSourceNeverSet) {
    CountedString src("moved");
    const char* buf = src.buffer();
    CountedString dst(std::move(src));
    EXPECT_EQ(dst.buffer(), buf);
    EXPECT_EQ(dst.view(), "moved");
    EXPECT_EQ(src.value(), nullptr);  // NOLINT(bugprone-use-after-move): the state is defined
    EXPECT_EQ(src.capacity(), 0);
    src.set("usable again");
    EXPECT_STREQ(src.value(), "usable again");
    CountedString other("x");
    // Move assignment, unlike the construction above, has to replace a value the destination
    // already holds.
    other = std::move(src);
    EXPECT_EQ(other.view(), "usable again");
    EXPECT_EQ(src.value(), nullptr);
    EXPECT_EQ(src.length(), 0);
}

namespace {
// An element that counts constructions and destructions.
struct Counted {
    static int made, destroyed;
    int v = 0;
    int inits = 0;
    // Only default construction is counted. The implicit copy constructor leaves made alone, yet
    // such copies still add to destroyed, so the two totals need not agree.
    Counted() { made++; }
    ~Counted() { destroyed++; }
    // Leaves inits out, so that each slot keeps its own tally of how often it was cleared.
    Counted& operator=(const Counted& o) {
        v = o.v;
        return *this;
    }
    void init() {
        v = 0;
        inits++;
    }
};
int Counted::made = 0;
int Counted::destroyed = 0;
}  // namespace

TEST(PtrArray, SlotsAreConstructedUpFrontAndGrowByDoubling) {
    Counted::made = Counted::destroyed = 0;
    {
        PtrArray<Counted> a(10);
        EXPECT_EQ(Counted::made, 10);
        EXPECT_EQ(a.capacity(), 10);
        Counted e;  // made = 11
        for (int i = 0; i < 11; i++) {
            e.v = i;
            EXPECT_EQ(a.push(e), i + 1);
        }
        EXPECT_EQ(a.capacity(), 20);
        // Ten slots at the start, the local element, and ten more when the eleventh push doubled
        // the array.
        EXPECT_EQ(Counted::made, 21);
        a.init();
        EXPECT_EQ(a.count(), 0);
        EXPECT_EQ(a.slot(15)->inits, 1);  // spare slots are cleared too
        // Reset just before the scope closes, so that only the end of the array and of the local
        // element is counted.
        Counted::destroyed = 0;
    }
    EXPECT_EQ(Counted::destroyed, 21);  // all 20 slots and the local element
}

TEST(PtrArray, AnOnDemandArrayBuildsSlotsOnlyWhenPushed) {
    Counted::made = 0;
    PtrArray<Counted> a(kOnDemand);
    EXPECT_EQ(Counted::made, 0);
    EXPECT_EQ(a.capacity(), 0);
    Counted e;  // made = 1
    // Capacity starts at 1 and doubles when full; the fourth push still fits in 4.
    for (int pushed = 1; int capacity : {1, 2, 4, 4}) {
        a.push(e);
        EXPECT_EQ(a.count(), pushed++);
        EXPECT_EQ(a.capacity(), capacity);
    }
    EXPECT_EQ(Counted::made, 5);
    PtrArray<Counted> b(a);  // a copy of an on-demand array starts as large
    EXPECT_EQ(b.count(), 4);
}

TEST(PtrArray, AReservedArrayBuildsEachSlotFromItsFirstElement) {
    Counted::made = Counted::destroyed = 0;
    {
        PtrArray<Counted> a(kOnDemand);
        a.reserve(3);
        EXPECT_EQ(Counted::made, 0);
        EXPECT_EQ(a.capacity(), 0);
        Counted e;  // made = 1
        for (int i = 0; i < 3; i++) {
            e.v = i;
            a.push(e);
            EXPECT_EQ(a.capacity(), i + 1);
        }
        EXPECT_EQ(Counted::made, 1);  // no slot built empty: each is a copy of its element
        a.push(e);                    // beyond the reservation: grows by doubling
        EXPECT_EQ(a.capacity(), 6);
        EXPECT_EQ(a.count(), 4);
        EXPECT_EQ(a[0].v, 0);
        // The loop left e.v at 2, so the fourth element repeats the third.
        EXPECT_EQ(a[3].v, 2);
        const Counted* first = a.slot(0);
        a.init();
        a.push(e);  // a refilled array reuses its slots
        // init() empties the array but keeps its slots. The push therefore assigns into the old
        // first slot, replacing its 0 with 2.
        EXPECT_EQ(a.slot(0), first);
        EXPECT_EQ(a[0].v, 2);
        Counted::destroyed = 0;
    }
    EXPECT_EQ(Counted::destroyed, 7);  // all 6 slots and the local element
}

TEST(PtrArray, FreeingInAddressOrderDestroysEverySlot) {
    Counted::made = Counted::destroyed = 0;
    PtrArray<Counted> a(4);
    Counted e;
    for (int i = 0; i < 3; i++) a.push(e);
    a.sort([](const Counted& x, const Counted& y) { return y.v - x.v; });
    a.free_in_address_order();
    // Counted while e is still alive, so the total is the capacity of 4 and not the three pushed
    // elements.
    EXPECT_EQ(Counted::destroyed, 4);  // the spare slot too
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0);
}

TEST(PtrArray, PushingByMoveTakesTheElementsBuffers) {
    PtrArray<CountedString> a(kOnDemand);
    CountedString s("taken");
    const char* buf = s.buffer();
    a.push(std::move(s));
    // The same address shows that the characters were handed over and not copied.
    EXPECT_EQ(a[0].buffer(), buf);
    EXPECT_EQ(s.value(), nullptr);  // NOLINT(bugprone-use-after-move): the state is defined
    PtrArray<CountedString> moved(std::move(a));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0);
    a.push(CountedString("again"));  // a moved-from array grows again
    EXPECT_STREQ(a[0].value(), "again");
}

TEST(PtrArray, PopReturnsASeparateCopy) {
    PtrArray<CountedString> a(2);
    EXPECT_EQ(a.pop(), nullptr);
    CountedString s("first");
    a.push(s);
    s.set("changed");  // the array holds its own copy
    EXPECT_STREQ(a[0].value(), "first");
    auto popped = a.pop();
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(a.count(), 0);
    // The array reuses the slot that pop() vacated. If pop() had returned that slot itself, this
    // push would change the popped value as well.
    a.push(s);  // overwrites the popped slot
    EXPECT_STREQ(popped->value(), "first");
    EXPECT_STREQ(a[0].value(), "changed");
}

TEST(PtrArray, CopyAndSortKeepDeepCopiesInOrder) {
    PtrArray<CountedString> a(1), b(1);
    for (const char* v : {"pear", "apple", "fig"}) a.push(CountedString(v));
    b = a;
    a.sort([](const CountedString& x, const CountedString& y) {
        return std::string(x.value()).compare(y.value());
    });
    EXPECT_STREQ(a[0].value(), "apple");
    EXPECT_STREQ(a[2].value(), "pear");
    EXPECT_STREQ(b[0].value(), "pear");
    EXPECT_EQ(b.count(), 3);
    // The assignment takes over the capacity of the source, which grew 1, 2, 4 for three elements,
    // in place of the 1 that b was built with.
    EXPECT_EQ(b.capacity(), 4);
    a.remove(1);
    EXPECT_EQ(a.count(), 2);
    // The sorted order was apple, fig, pear; removing index 1 moves pear down into the gap.
    EXPECT_STREQ(a[1].value(), "pear");
}
