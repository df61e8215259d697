/*
 * Checks the small HTML file that takes a browser to the dashboard's address without showing that
 * address in the file's own URL. fileUrl encodes the path, launchPage writes the forwarding
 * markup, and LaunchFile keeps the page in a private directory for as long as the object lives.
 */
#include "dashboard/launch_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/scratch.hpp"

namespace korva::dashboard {
namespace {

namespace fs = std::filesystem;

TEST(LaunchFile, FileUrlsEncodeEverythingButPlainPathCharacters) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Bytes are encoded one by one: the letter é is C3 A9 in UTF-8 and becomes %C3%A9. A path with a
  // drive letter has no leading slash, so one is added before it.
  const Case cases[] = {
      {"/run/user/1000/korvavesk-dashboard-0a/open.html", "file:///run/user/1000/korvavesk-dashboard-0a/open.html"},
      {"/tmp/with space/#x?y&z%", "file:///tmp/with%20space/%23x%3Fy%26z%25"},
      {"/tmp/\xc3\xa9t\xc3\xa9", "file:///tmp/%C3%A9t%C3%A9"},
      {"C:/Users/ann/open.html", "file:///C:/Users/ann/open.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileUrl(fs::path(c.path)), c.want);
  }
}

TEST(LaunchFile, ThePageForwardsToTheAddressWithItsMarkupEscaped) {
  const std::string page = launchPage("http://127.0.0.1:8080/?token=ab&x=\"<>'");
  // The address stands inside a quoted attribute, where a bare quote would end the value early.
  EXPECT_NE(page.find("content=\"0;url=http://127.0.0.1:8080/?token=ab&amp;x=&quot;&lt;&gt;&#39;\""), std::string::npos)
      << page;
  EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
  EXPECT_EQ(page.find("\"<>'"), std::string::npos);
}

TEST(LaunchFile, IsPrivateWhileItLivesAndGoneAfterwards) {
  testsupport::TemporaryDirectory base;
  fs::path directory;
  {
    auto launch = LaunchFile::create(base.path(), "http://127.0.0.1:1/?token=secret");
    ASSERT_TRUE(launch) << launch.error().text();
    const fs::path file = launch->path();
    // Kept outside the inner scope, so that the directory can be looked for after the launch file
    // is destroyed.
    directory = file.parent_path();
    EXPECT_EQ(directory.parent_path(), base.path());
    EXPECT_EQ(test::modeOf(directory), 0700u);
    EXPECT_EQ(test::modeOf(file), 0600u);
    EXPECT_EQ(testsupport::readText(file), launchPage("http://127.0.0.1:1/?token=secret"));
    EXPECT_EQ(launch->url(), fileUrl(file));
    // The token is in the page's text and must not show in the URL that is used to open it.
    EXPECT_EQ(launch->url().find("secret"), std::string::npos);
    // A second one beside it takes a directory of its own.
    auto second = LaunchFile::create(base.path(), "http://127.0.0.1:2/");
    ASSERT_TRUE(second);
    EXPECT_NE(second->path().parent_path(), directory);
  }
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(LaunchFile, AMissingBaseIsAnError) {
  testsupport::TemporaryDirectory base;
  EXPECT_FALSE(LaunchFile::create(base / "missing", "http://127.0.0.1:1/"));
}

}  // namespace
}  // namespace korva::dashboard
