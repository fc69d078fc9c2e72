// One number per field: whole numbers, the fields of a data row and the lines
// of a list of names with an optional number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/freeread.h"

namespace {

using vesk::io::NamedNumber;

// Both whole_real and whole_int succeed only when the text, apart from blanks around it, is one
// number. On failure they leave the target unchanged. Examples: "1,5", "2*5" and "91/" fail.
// "12345678901" is a valid real but fails as an int.
TEST(WholeNumbers, OnlyATextThatIsWhollyOneNumber) {
  struct Case {
    const char* text;
    bool real_ok;
    double real;
    bool int_ok;
  };
  const Case cases[] = {
      {"91.3", true, 91.3, false},   {" -5 ", true, -5.0, true},  {"+7", true, 7.0, true},
      {"1.5D3", true, 1500.0, false}, {"1e-17", true, 1e-17, false}, {".5", true, 0.5, false},
      {"1,5", false, 0, false},      {"1,0e-17", false, 0, false}, {"9 1", false, 0, false},
      {"/", false, 0, false},        {"91/", false, 0, false},     {"", false, 0, false},
      {"   ", false, 0, false},      {"'5'", false, 0, false},     {"2*5", false, 0, false},
      {"91.3Mpc", false, 0, false},  {"1e400", false, 0, false},   {"12345678901", true, 12345678901.0, false},
  };
  for (const Case& c : cases) {
    double r = -1.0;
    int i = -1;
    EXPECT_EQ(vesk::io::whole_real(c.text, r), c.real_ok) << c.text;
    // -1 is the preset value, so a failed parse must leave it as it was.
    EXPECT_EQ(r, c.real_ok ? c.real : -1.0) << c.text;
    EXPECT_EQ(vesk::io::whole_int(c.text, i), c.int_ok) << c.text;
    // When the int parse succeeds its value is not compared, only its success.
    if (!c.int_ok) {
      EXPECT_EQ(i, -1) << c.text;
    }
  }
  // The text "NaN" is accepted as a real; std::isnan is used because NaN compares unequal to
  // itself.
  double n = 0.0;
  EXPECT_TRUE(vesk::io::whole_real("NaN", n));
  EXPECT_TRUE(std::isnan(n));
}

// Blanks and tabs separate fields. A comma directly followed by a non-blank stays in its field as
// a decimal comma, as "21,328" shows. A comma followed by a blank, or one standing alone,
// separates fields and is dropped. '#' is an ordinary field.
TEST(WholeNumbers, FieldsOfARecordKeepADecimalCommaInItsField) {
  struct Case {
    const char* rec;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"5000 21,328 0.5", {"5000", "21,328", "0.5"}},
      {"  5000,  1.0,\t0.1, 0 ", {"5000", "1.0", "0.1", "0"}},
      {"5000 , 1.0", {"5000", "1.0"}},
      {"+4020,500     #    [lbd_norm]", {"+4020,500", "#", "[lbd_norm]"}},
      {"4020, # x", {"4020", "#", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto got = vesk::io::number_fields(c.rec);
    // This is an ASSERT so that the loop below never indexes past either vector.
    ASSERT_EQ(got.size(), c.fields.size()) << c.rec;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::string(got[i]), c.fields[i]) << c.rec;
  }
}

// The first item is the name, quoted or not; a quoted name keeps its inner blanks. A following
// number gives Number, and only the first of several numbers counts. A plain word gives Word. Text
// that starts like a number but is not one gives NotANumber: for example "91,3", "4636.fits" and a
// lone "-". A '/' ends the line and gives NameOnly.
TEST(WholeNumbers, ListLinesGiveTheWholePathAndAtMostOneNumber) {
  using K = NamedNumber::Kind;
  struct Case {
    const char* line;
    K kind;
    const char* name;
    double value;
  };
  const Case cases[] = {
      {"   \t ", K::Blank, "", 0},
      {"sub/b.txt", K::NameOnly, "sub/b.txt", 0},
      {"/data/x/b.txt 91.3", K::Number, "/data/x/b.txt", 91.3},
      {"a.txt,91.3", K::Number, "a.txt", 91.3},
      {"a.txt , 91.3 Mpc", K::Number, "a.txt", 91.3},
      {"a.txt 91, 92", K::Number, "a.txt", 91},
      {"'my spec.txt' 20", K::Number, "my spec.txt", 20},
      {"a.txt galaxy NGC 1", K::Word, "a.txt", 0},  // a word after the name: no distance, and no name's end
      {"NGC 4636.fits", K::NotANumber, "NGC", 0},
      {"'my spec.txt' x", K::Word, "my spec.txt", 0},
      {"'  my spec.txt ' 20", K::Number, "  my spec.txt ", 20},  // inner blanks kept, the readers trim
      {"a.txt / a note", K::NameOnly, "a.txt", 0},
      {"a.txt 91,3", K::NotANumber, "a.txt", 0},
      {"a.txt,91,3", K::NotANumber, "a.txt", 0},
      {"a.txt 1.0e-", K::NotANumber, "a.txt", 0},
      {"a.txt -", K::NotANumber, "a.txt", 0},
      {", 30", K::Number, "", 30},
  };
  for (const Case& c : cases) {
    const NamedNumber e = vesk::io::read_named_number(c.line);
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.name, c.name) << c.line;
    // Only the Number kind carries a value worth comparing.
    if (c.kind == K::Number) {
      EXPECT_EQ(e.value, c.value) << c.line;
    }
  }
}

// A line whose name was cut at a blank, shown as the one quoted name it may
// be: the blanks around it and a distance after it left out.
TEST(WholeNumbers, ALineAsOneQuotedName) {
  // A trailing number item, with its comma, is removed before quoting. A last item that is not a
  // number, such as "91.3Mpc" or "x", stays part of the name. Blanks inside the name are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"NGC 4636.fits", "\"NGC 4636.fits\""},
      {"  galaxy one.fits\t", "\"galaxy one.fits\""},
      {"NGC 4636.fits 16.5", "\"NGC 4636.fits\""},
      {"my  big galaxy.txt , 12", "\"my  big galaxy.txt\""},
      {"b.txt 91.3Mpc", "\"b.txt 91.3Mpc\""},
      {"NGC 4636 x", "\"NGC 4636 x\""},
  };
  for (const auto& [line, quoted] : cases) EXPECT_EQ(vesk::io::as_quoted_name(line), quoted) << line;
}

}  // namespace
