// The "From " line that begins every message of a mailbox, told apart from a body line that
// merely starts with the word: it must carry a full date.
#include <cstddef>
#include <cstring>

#include "io/text.h"
#include "publish/mail_file.h"

namespace {

constexpr int kFromFieldsMax = 10;
constexpr const char kWeekdays[] = "SunMonTueWedThuFriSat";
constexpr const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

struct Bound {
    int low;
    int high;
};
// Day of month, hour, minute, second (a leap second allowed) and year.
constexpr Bound kDateBounds[] = {{1, 31}, {0, 23}, {0, 59}, {0, 60}, {1969, 2199}};
constexpr int kDayField = 3;  // fields: sender, weekday, month, day, hour, minute, second

struct Field {
    const char* text = nullptr;
    size_t len = 0;
};

// White space between fields; a line feed ends the line instead.
bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool ends_field(unsigned char c) {
    return c == '\0' || c == '\n' || is_blank(c) || (c & 0x80) != 0;
}

// The fields after "From ": the hour and the minute end just after their colon.
int split_fields(const char* s, Field (&fields)[kFromFieldsMax]) {
    int n = 0;
    while (n < kFromFieldsMax) {
        while (is_blank(static_cast<unsigned char>(*s))) s++;
        if (*s == '\0' || *s == '\n') break;
        const char* begin = s;
        bool ends_at_colon = n == kDayField + 1 || n == kDayField + 2;
        while (!ends_field(static_cast<unsigned char>(*s))) {
            if (*s++ == ':' && ends_at_colon) break;
        }
        fields[n++] = {begin, static_cast<size_t>(s - begin)};
    }
    return n;
}

bool begins_with_digit(const Field& f) {
    return f.len > 0 && f.text[0] >= '0' && f.text[0] <= '9';
}

// The value of the field's leading digits, held below any bound that matters.
int leading_value(const Field& f) {
    int v = 0;
    for (size_t i = 0; i < f.len && f.text[i] >= '0' && f.text[i] <= '9'; i++) {
        v = v * 10 + (f.text[i] - '0');
        if (v > 100000) return 100000;
    }
    return v;
}

bool begins_with_name(const Field& f, const char* names) {
    if (f.len < 3) return false;
    for (size_t i = 0; names[i] != '\0'; i += 3)
        if (std::memcmp(f.text, names + i, 3) == 0) return true;
    return false;
}

// The year, or the field after a time-zone name (two names at most).
int year_field(const Field (&fields)[kFromFieldsMax], int n) {
    int year = 7;
    if (n >= 9 && !begins_with_digit(fields[year])) year = 8;
    if (n == 10 && year == 8 && !begins_with_digit(fields[year])) year = 9;
    return year;
}

}  // namespace

int is_mail_from_line(const char* line) {
    const char* rest = line != nullptr ? after_prefix(line, "From ") : nullptr;
    if (rest == nullptr) return -100;
    Field fields[kFromFieldsMax];
    int n = split_fields(rest, fields);
    if (n < 8) return -200 - n;
    if (!begins_with_name(fields[1], kWeekdays)) return -1;
    if (!begins_with_name(fields[2], kMonths)) return -2;
    const int numbers[] = {kDayField, kDayField + 1, kDayField + 2, kDayField + 3,
                           year_field(fields, n)};
    for (int k = 0; k < 5; k++) {
        const Field& f = fields[numbers[k]];
        if (!begins_with_digit(f)) return -20 - 2 * k;
        int v = leading_value(f);
        if (v < kDateBounds[k].low || v > kDateBounds[k].high) return -10 - 2 * k;
    }
    return 0;
}
