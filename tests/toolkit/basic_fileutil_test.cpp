// File utilities: existence, removal, comparison and copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/testenv.h"
#include "toolkit/basic/fileutil.h"

namespace {

// ver_dir_arc sets e by whether the blank-trimmed name exists. A trailing slash asks for a
// directory, so "sub/" passes and "f.txt/" fails, and an all-blank name is never found.
TEST(BasicFileUtil, ExistenceAndRemoval) {
  vesk::test::TempDir dir;
  dir.write("f.txt", "x");
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  bool e = false;
  vesk::ver_dir_arc("sub", e);
  EXPECT_TRUE(e);
  vesk::ver_dir_arc("sub/", e);
  EXPECT_TRUE(e);
  vesk::ver_dir_arc("f.txt     ", e);  // trailing blanks of a 300-character name
  EXPECT_TRUE(e);
  vesk::ver_dir_arc("f.txt/", e);  // a file is no directory
  EXPECT_FALSE(e);
  vesk::ver_dir_arc("   ", e);
  EXPECT_FALSE(e);

  testing::internal::CaptureStdout();
  // With verbose 1 a missing file is reported with the existence flag F, and nothing is removed.
  vesk::remove_file("missing.txt", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    [Remove_File]\n    ... filename: missing.txt\n    ... filexist:  F\n    [Remove_File]\n");
  // The name is blank-trimmed before removal, so "f.txt " deletes f.txt.
  vesk::remove_file("f.txt ");
  vesk::ver_dir_arc("f.txt", e);
  EXPECT_FALSE(e);
  vesk::remove_file("sub");  // only files are removed
  vesk::ver_dir_arc("sub", e);
  EXPECT_TRUE(e);

  testing::internal::CaptureStdout();
  vesk::ver_dir_arc("sub", e, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n    [Ver_Dir_Arc]\n    ... filename: sub\n    ... filexist:  T\n    [Ver_Dir_Arc]\n");
}

// comparefile clears eq on any difference in content or length, including "abc" against "abcc",
// and also when one file cannot be opened; two empty files count as equal.
TEST(BasicFileUtil, CompareAndCopy) {
  vesk::test::TempDir dir;
  dir.write("a", "abc");
  dir.write("b", "abcc");  // one more byte equal to the last one
  dir.write("c", "abd");
  dir.write("e1", "");
  dir.write("e2", "");
  bool eq = true;
  vesk::comparefile("a", "b", eq, 0);
  EXPECT_FALSE(eq);
  vesk::comparefile("a", "c", eq, 0);
  EXPECT_FALSE(eq);
  vesk::comparefile("e1", "e2", eq, 0);
  EXPECT_TRUE(eq);
  vesk::comparefile("a", "missing", eq, 0);
  EXPECT_FALSE(eq);

  dir.write("long", std::string(500, 'z'));
  // copytofiles replaces the whole content of the target: the 500-byte file ends holding exactly
  // "abc", and an empty source leaves it empty. A missing source makes it return false.
  EXPECT_TRUE(vesk::copytofiles("a", "long", 0));
  EXPECT_EQ(vesk::test::read_file("long"), "abc");
  EXPECT_TRUE(vesk::copytofiles("e1", "long", 0));
  EXPECT_EQ(vesk::test::read_file("long"), "");
  EXPECT_FALSE(vesk::copytofiles("missing", "x", 0));

  testing::internal::CaptureStdout();
  // In verbose mode a match prints "Passed" and the equality flag T.
  vesk::comparefile("a", "a", eq, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CompareFile]\n    ... Passed\n    ... equality :T\n    [CompareFile]\n");
  EXPECT_TRUE(eq);
}

}  // namespace
