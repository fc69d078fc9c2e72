// Time stamp, strip and substitute.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "toolkit/basic/text.h"

namespace {

// fdate_text joins year/month/day, then " -- ", then hour:minute:second and a seventh field, with
// no zero padding.
TEST(BasicText, StampLayout) {
  EXPECT_EQ(vesk::fdate_text({2019, 9, 28, 14, 5, 3, 7}), "2019/9/28 -- 14:5:3:7");
  EXPECT_EQ(vesk::fdate_text({2020, 1, 1, 0, 0, 0, 0}), "2020/1/1 -- 0:0:0:0");
  std::string stamp;
  // fdate fills stamp with the current time in that layout, blank-padded to 300 characters.
  vesk::fdate(stamp);
  ASSERT_EQ(stamp.size(), 300u);
  std::string proper = stamp.substr(0, stamp.find_last_not_of(' ') + 1);
  EXPECT_NE(proper.find(" -- "), std::string::npos);
  EXPECT_EQ(proper.find(' ', proper.find(" -- ") + 4), std::string::npos);  // then only blanks
  EXPECT_EQ(std::count(proper.begin(), proper.end(), ':'), 3);
}

TEST(BasicText, Strip) {
  // The problem-log name: the stamp without "-", "/", ":" and blanks.
  std::string s = "2019/9/28 -- 14:5:3:7";
  s.resize(300, ' ');
  std::string set = "--/:";
  set.resize(300, ' ');
  // strip deletes each character found in the set and shifts the rest left, refilling the end with
  // blanks so the length stays the same. Because set was padded with blanks, the stamp's blanks
  // are removed too.
  vesk::strip(s, set);
  EXPECT_EQ(s.substr(0, 12), "201992814537");
  EXPECT_EQ(s.size(), 300u);
  EXPECT_EQ(s.find_first_not_of(' ', 12), std::string::npos);

  std::string t = "a-b c";
  // Without a blank in the set the inner blank of "a-b c" stays, giving "ab c "; the set "- "
  // removes it as well.
  vesk::strip(t, "-");
  EXPECT_EQ(t, "ab c ");
  t = "a-b c";
  vesk::strip(t, "- ");
  EXPECT_EQ(t, "abc  ");
  t = "----";
  vesk::strip(t, "-");
  EXPECT_EQ(t, "    ");
  t = "abc";
  vesk::strip(t, "");
  EXPECT_EQ(t, "abc");
}

TEST(BasicText, SubstituteChains) {
  std::string s = "a-b";
  // substitute replaces each character of the first set with the character at the same place in
  // the second.
  vesk::substitute(s, "ab-", "xy ");
  EXPECT_EQ(s, "x y");
  s = "aab";
  // Replacements run one set position at a time over the whole string: "aab" becomes "bbb" after a
  // -> b, then "ccc" after b -> c.
  vesk::substitute(s, "ab", "bc");
  EXPECT_EQ(s, "ccc");
  s = std::string(300, ' ');
  vesk::substitute(s, "a ", "b ");
  EXPECT_EQ(s, std::string(300, ' '));
}

}  // namespace
