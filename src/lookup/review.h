// Paging through the candidate addresses that a multiple-response lookup
// stored in ZAVO.MUL: one candidate at a time, read-only.
#pragma once
#include <cstddef>
#include <string>

namespace zavo {

// The response file, in the working directory.
inline constexpr char kResponseFile[] = "ZAVO.MUL";
// The most entries the review loads; later lines are not shown.
inline constexpr int kMaxReviewEntries = 500;
// A file line is loaded in pieces of at most this many characters, line end
// included; a longer line becomes several entries.
inline constexpr int kPieceLength = 137;
// The byte between the fields of an entry.
inline constexpr unsigned char kFieldSeparator = 0xC8;

// Loads ZAVO.MUL, lets the user page through it (PgUp, PgDn, Ctrl-PgUp,
// Ctrl-PgDn) and returns on Esc or F1. Without the file it returns at once.
void review();

// Removes every leading '0' of str in place and returns str.
char* stringzero(char* str);

// The fifteen fields of one entry, each cut to the longest value kept.
struct EntryFields {
    char second_name[26], primlow[11], primhigh[11], seclow[7], sechigh[7], predir[3], street[23],
        suffix[5], postdir[3], city[29], state[3], zipcode[6], addonlow[5], addonhigh[5],
        carrier[10];
};

// Splits an entry at the separator bytes into the fifteen fields in their
// order. An empty field between two separators becomes one blank; every
// field keeps its position, missing ones stay empty, and the last field
// keeps the entry's line end.
void split_entry(const char* entry, EntryFields& f);

// What the review shows of one entry: the firm line, the street line, the
// city line and "CRT: " with the carrier route (empty without a route).
struct EntryRows {
    std::string name, street, city, route;
};
EntryRows format_entry(const char* entry);

// Allocation used for the entry table and the entries (std::malloc unless a
// test installs one that fails); released with std::free.
using EntryAlloc = void* (*)(size_t);
extern EntryAlloc review_alloc;

}  // namespace zavo
