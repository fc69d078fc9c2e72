// Files and lock files.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/testenv.h"

namespace {

using namespace vesk::files;

TEST(Files, CreateAppendReadCopyCompare) {
  vesk::test::TempDir dir;
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(create_exclusive("a.txt", "one\n"), CreateResult::Created);
  EXPECT_EQ(create_exclusive("a.txt", "two\n"), CreateResult::Exists);
  EXPECT_TRUE(append_text("a.txt", "three\n"));
  std::string text;
  ASSERT_TRUE(read_all("a.txt", text));
  EXPECT_EQ(text, "one\nthree\n");
  EXPECT_TRUE(is_regular_file("a.txt"));
  EXPECT_FALSE(is_directory("a.txt"));
  EXPECT_TRUE(is_directory("."));

  // A copy over a longer file leaves exactly the source's bytes.
  dir.write("long.txt", std::string(1000, 'x'));
  ASSERT_TRUE(copy("a.txt", "long.txt"));
  bool equal = false;
  ASSERT_TRUE(same_bytes("a.txt", "long.txt", equal));
  EXPECT_TRUE(equal);
  // One byte more (equal to the last one) makes them differ.
  ASSERT_TRUE(append_text("long.txt", "\n"));
  ASSERT_TRUE(same_bytes("a.txt", "long.txt", equal));
  EXPECT_FALSE(equal);
  EXPECT_FALSE(same_bytes("a.txt", "missing.txt", equal));

  ASSERT_TRUE(write_atomic("a.txt", "new"));
  ASSERT_TRUE(read_all("a.txt", text));
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(vesk::files::remove("a.txt"));
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_TRUE(vesk::files::remove("a.txt"));  // already gone
  // A directory is never removed, not even an empty one.
  ASSERT_EQ(::mkdir("emptydir", 0755), 0);
  EXPECT_FALSE(vesk::files::remove("emptydir"));
  EXPECT_TRUE(is_directory("emptydir"));
  EXPECT_FALSE(read_all("a.txt", text));
}

TEST(Files, LockHeldVersusFailed) {
  vesk::test::TempDir dir;
  std::string err;
  EXPECT_EQ(try_lock("cfg.lock", "me\n", &err), LockResult::Acquired);
  // Only "file exists" means another run holds the lock.
  EXPECT_EQ(try_lock("cfg.lock", "", &err), LockResult::Held);
  EXPECT_TRUE(release_lock("cfg.lock"));
  EXPECT_FALSE(exists("cfg.lock"));
  // A missing directory is a failure, told at once with its reason.
  EXPECT_EQ(try_lock("nodir/cfg.lock", "", &err), LockResult::Failed);
  EXPECT_FALSE(err.empty());
  // So is a directory without write permission (root may write anyway).
  ASSERT_EQ(::mkdir("ro", 0555), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(try_lock("ro/cfg.lock", "", &err), LockResult::Failed);
    EXPECT_NE(err.find("ro/cfg.lock"), std::string::npos);
  }
}

TEST(Files, GuardReleasesOnEveryWayOut) {
  vesk::test::TempDir dir;
  ASSERT_EQ(try_lock("t.lock"), LockResult::Acquired);
  try {
    LockGuard guard("t.lock");
    EXPECT_TRUE(guard.held());
    throw std::runtime_error("stage failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(exists("t.lock"));

  ASSERT_EQ(try_lock("u.lock"), LockResult::Acquired);
  {
    LockGuard a("u.lock");
    LockGuard b(std::move(a));  // ownership moves; released once
    EXPECT_FALSE(a.held());
    EXPECT_TRUE(b.held());
  }
  EXPECT_FALSE(exists("u.lock"));

  ASSERT_EQ(try_lock("v.lock"), LockResult::Acquired);
  {
    LockGuard g;
    g.adopt("v.lock");
    EXPECT_TRUE(g.release());
    EXPECT_FALSE(exists("v.lock"));
    EXPECT_FALSE(g.held());
  }
  ASSERT_EQ(try_lock("w.lock"), LockResult::Acquired);
  {
    LockGuard g("w.lock");
    g.dismiss();  // stays behind on purpose
  }
  EXPECT_TRUE(exists("w.lock"));
}

}  // namespace
