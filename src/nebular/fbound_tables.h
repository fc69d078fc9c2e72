// Built-in copies of the three free-bound coefficient tables, one text line
// per entry, exactly as the table writers put them into their files.
#pragma once

namespace vesk::fbound {

extern const char* const kHITable[];
extern const int kHITableCount;
extern const char* const kHeITable[];
extern const int kHeITableCount;
extern const char* const kHeIITable[];
extern const int kHeIITableCount;

}  // namespace vesk::fbound
