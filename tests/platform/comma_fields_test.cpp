// Commas within a word of a record of numbers: they separate values as in
// free-format reading, except where they can be a decimal comma.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/freeread.h"

namespace {

TEST(CommaFields, CommasSeparateUnlessTheyCanBeADecimalComma) {
  struct Case {
    const char* rec;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"3200.,0.,0.,99", {"3200.", "0.", "0.", "99"}},
      {"5000.0,21.3,0.5", {"5000.0", "21.3", "0.5"}},
      {"5000,21.3 0.5,0", {"5000", "21.3", "0.5", "0"}},
      {"1.5e3,-2,+3.", {"1.5e3", "-2", "+3."}},
      {"5,-5", {"5", "-5"}},
      // Digits, a comma, digits: a decimal comma, kept whole.
      {"21,328", {"21,328"}},
      {"-1,5 2", {"-1,5", "2"}},
      {"1,5e3,0.2", {"1,5e3", "0.2"}},
      {"1,0D-17", {"1,0D-17"}},
      {"4000,21,328,0.02", {"4000,21,328", "0.02"}},
      // Two commas together (a null value in free-format reading) stay in their field.
      {"1.0,,0.02", {"1.0,,0.02"}},
      {"7.5,", {"7.5"}},
  };
  for (const Case& c : cases) {
    const auto got = vesk::io::number_fields(c.rec);
    ASSERT_EQ(got.size(), c.fields.size()) << c.rec;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::string(got[i]), c.fields[i]) << c.rec;
  }
}

TEST(CommaFields, ListDistanceIsTheFirstValueOfItsWord) {
  using K = vesk::io::NamedNumber::Kind;
  struct Case {
    const char* line;
    K kind;
    double value;
  };
  const Case cases[] = {
      {"a.txt 91.3,92", K::Number, 91.3},
      {"a.txt,91.3,2.", K::Number, 91.3},
      {"a.txt 91,3", K::NotANumber, 0},
      {"a.txt 91,3,5.", K::NotANumber, 0},
  };
  for (const Case& c : cases) {
    const auto e = vesk::io::read_named_number(c.line);
    EXPECT_EQ(e.name, "a.txt") << c.line;
    EXPECT_EQ(e.kind, c.kind) << c.line;
    if (c.kind == K::Number) {
      EXPECT_EQ(e.value, c.value) << c.line;
    }
  }
}

}  // namespace
