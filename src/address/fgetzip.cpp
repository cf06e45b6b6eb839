#include "address/fgetzip.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/ascii.h"
#include "pc/runtime.h"

namespace zavo {
namespace {

constexpr int kMaxLines = 7;
constexpr int kMaxZipDigits = 9;

// Bytes are classified as plain ASCII whatever the locale: a lookup reply
// may carry bytes above 0x7F, and those are never digits, letters or space.
unsigned char byte(char c) { return static_cast<unsigned char>(c); }
bool digit(char c) { return ascii::is_digit(byte(c)); }
bool letter(char c) { return ascii::is_alpha(byte(c)); }
bool space(char c) { return ascii::is_space(byte(c)); }

bool blank_line(const char* s) {
    if (s == nullptr) return true;
    for (; *s != '\0'; ++s)
        if (!space(*s)) return false;
    return true;
}

// POSTNET correction digit: makes the digits and itself sum to a multiple
// of 10 (USPS Publication 25).
int check_digit(int sum) { return (10 - sum % 10) % 10; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool contains(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

// A box line is recognised on its first seven characters only, so that a
// street name such as "RR 2 BOX 15" keeps its house number.
bool box_line(const std::string& workline) {
    std::string boxcheck = workline.substr(0, 7);
    size_t lead = 0;
    while (lead < boxcheck.size() && space(boxcheck[lead])) ++lead;
    boxcheck.erase(0, lead);
    std::erase(boxcheck, '.');
    if (boxcheck.empty()) return false;
    const char first = boxcheck[0];
    return (contains(boxcheck, "BOX ") && first == 'B') ||
           (contains(boxcheck, " BOX ") && !digit(first)) ||
           (contains(boxcheck, "PO ") && first == 'P') ||
           (contains(boxcheck, "P O ") && first == 'P');
}

// Box number: the last two digits at the very end of the line.
std::string box_digits(const std::string& workline) {
    size_t n = 0;
    while (n < 2 && n < workline.size() && digit(workline[workline.size() - 1 - n])) ++n;
    if (n == 1) return std::string("0") + workline.back();
    return workline.substr(workline.size() - n);
}

// House number: the first word with letters, fractions and punctuation
// reduced to digits; "99" when no usable number is left.
std::string street_digits(const std::string& workline) {
    std::string abc = workline.substr(0, workline.find(' '));
    const size_t hyphen = abc.find('-');
    if (hyphen != std::string::npos) {
        bool digit_after = false;
        for (size_t i = hyphen + 1; i < abc.size(); ++i) digit_after |= digit(abc[i]);
        if (!digit_after) abc = "99";
    }
    for (size_t i = abc.size(); i-- > 0 && !digit(abc[i]);) abc[i] = ' ';
    for (char& c : abc)
        if (letter(c)) c = '0';
    if (contains(abc, "/")) abc = "99";
    for (char& c : abc)
        if (!digit(c)) c = ' ';
    size_t b = abc.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return abc.substr(b, abc.find_last_not_of(' ') + 1 - b);
}

}  // namespace

int fgetzip(char** addr, char* zipcode, char* printzip, char* printabc, int* numlines) {
    zipcode[0] = '\0';
    printzip[0] = '\0';
    printabc[0] = '\0';
    *numlines = 0;

    // A null entry ends the block, so a shorter array is never read past.
    int count = 0;
    while (addr != nullptr && count < kMaxLines && addr[count] != nullptr) ++count;
    int last = count;
    while (last > 0 && blank_line(addr[last - 1])) --last;
    *numlines = last;
    if (last == 0) return kNoZip;

    // The ZIP is read from the end of the last line: any non-letter between
    // the digits (blank, hyphen, comma) is passed over, a letter ends it.
    const char* zipline = addr[last - 1];
    char digits[kMaxZipDigits];
    int found = 0;
    int sum = 0;
    for (size_t i = std::strlen(zipline); i-- > 0 && found < kMaxZipDigits;) {
        const char c = zipline[i];
        if (letter(c)) break;
        if (!digit(c)) continue;
        digits[found++] = c;
        sum += c - '0';
    }
    for (int i = 0; i < found; ++i) zipcode[i] = digits[found - 1 - i];
    zipcode[found] = '\0';
    if (found != 5 && found != 9) return kNoZip;

    std::snprintf(printzip, kPrintzipMin, "[%s%d]", zipcode, check_digit(sum));
    if (found == 5) {
        std::memcpy(printabc, printzip, std::strlen(printzip) + 1);
        return kZip5;
    }

    const char* street = addr[last == 1 ? 0 : last - 2];
    std::string workline = trim(street);
    strupr(workline.data());

    std::string abc = box_line(workline) ? box_digits(workline) : street_digits(workline);
    if (abc.empty()) abc = "99";
    for (char& c : abc)
        if (c == ' ') c = '0';
    const char units = abc.back();
    const char tens = abc.size() > 1 ? abc[abc.size() - 2] : '0';
    sum += (tens - '0') + (units - '0');

    std::snprintf(printabc, kPrintabcMin, "[%s%c%c%d]", zipcode, tens, units, check_digit(sum));
    return kZip9;
}

}  // namespace zavo
