#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

using test::contentOf;
using test::modeOf;

class PrivateFileTest : public ::testing::Test {
 protected:
  test::ScratchDirectory scratch;
};

TEST_F(PrivateFileTest, CreatesAPrivateFileWithTheContent) {
  const auto path = scratch / "pairing.json";
  const Status created = privateFile(path, "{\"nodeId\":\"n\"}");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(contentOf(path), "{\"nodeId\":\"n\"}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(platform::privatePermissions(path, *platform::examine(path)));
}

TEST_F(PrivateFileTest, NeverSharesAnExistingName) {
  test::writePlain(scratch / "existing", "old", 0644);
  std::filesystem::create_symlink(scratch / "elsewhere", scratch / "link");
  for (const char* name : {"existing", "link"}) {
    SCOPED_TRACE(name);
    const auto path = scratch / name;
    const Status created = privateFile(path, "new");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), Error::Kind::platform);
    EXPECT_EQ(created.error().text(), "open " + path.string() + ": file exists");
  }
  EXPECT_EQ(contentOf(scratch / "existing"), "old");
  EXPECT_EQ(modeOf(scratch / "existing"), 0644u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch / "elsewhere")));
}

TEST_F(PrivateFileTest, IgnoresWhatTheDirectoryWouldHandDown) {
  if (!test::addAclEntry(scratch.path(), "u:nobody:rwx", true)) {
    GTEST_SKIP() << "setfacl or default access lists are not supported here";
  }
  const auto path = scratch / "identity.json";
  ASSERT_TRUE(privateFile(path, "{}"));
  EXPECT_FALSE(test::hasAcl(path)) << "the inherited entries must be gone before the first byte";
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(PrivateFileTest, AMissingDirectoryIsTheSystemsNotFound) {
  const auto path = scratch / "missing" / "pairing.json";
  const Status created = privateFile(path, "{}");
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().notFound());
  EXPECT_EQ(created.error().text(), "open " + path.string() + ": no such file or directory");
}

}  // namespace
}  // namespace korva::storage
