/*
 * Runs the status command against directories in various conditions and compares its complete
 * output. The fixture supplies a path inside a temporary directory, and the cases shape what is
 * found there: nothing, a stored pairing, wrong permissions or something other than a regular
 * file. Usable directories must give exactly one JSON line, refused ones an error and no output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "command/status_command.hpp"
#include "consensus/valid_manifest.hpp"
#include "desktop/status_record.hpp"
#include "json/encode.hpp"
#include "pairing/pairing_record.hpp"
#include "storage/private_files.hpp"
#include "support/temporary_directory.hpp"

namespace korva {
using namespace korva::command;
using namespace korva::pairing;
using namespace korva::desktop;
namespace {

namespace fs = std::filesystem;

const Settings kSettings{"https://wallet.test", "0x" + std::string(64, 'e')};

// Compared as text, so the order of the keys counts. The label is inserted as it stands: a caller
// whose label needs JSON escapes must pass it already escaped, as the HTML case does.
std::string line(bool paired, const std::string& label) {
  return std::string(R"({"type":"status","paired":)") + (paired ? "true" : "false") + R"(,"nodeLabel":")" + label +
         R"(","phase":"stopped","desiredState":"stopped","chainId":3133707,"genesisHash":")" + kSettings.genesisHash +
         R"(","headNumber":null,"headHash":null,"peerCount":0,"uptimeSeconds":0,"processMemoryBytes":null})" + "\n";
}

class StatusCommand : public ::testing::Test {
 public:  // the case table prepares the fixture from lambdas
  // Only names the path; the fixture does not create it, which leaves room for the case without a
  // directory.
  fs::path dir() const { return work.path() / "companion"; }
  void makePrivateDir() {
    fs::create_directory(dir());
    // create_directory is subject to the umask, so the mode is set to exactly 0700 afterwards.
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
  }
  // Writes the pairing file directly, without the pair command, so labels longer than its option
  // allows can be stored. The ASSERT returns from this helper only, not from the test that calls
  // it.
  void storeLabel(const std::string& label) {
    makePrivateDir();
    Pairing pairing{"0123456789abcdef01234567", std::string(32, 't'), testing_manifest::validManifest(kSettings), label};
    ASSERT_TRUE(storage::privateFile(dir() / "pairing.json", encodePairingFile(pairing)));
  }

  testsupport::TemporaryDirectory work;
};

TEST_F(StatusCommand, PrintsOneLineForAnyUsableDirectory) {
  struct Case {
    std::string name;
    std::function<void(StatusCommand&)> prepare;
    std::string want;
  };
  std::string long100(100, 'x');
  // Labels are cleaned when printed: a tab and a \x01 each become a space, and 100 characters are
  // cut to 80. The literal "a\tb\x01" "c" is split because the compiler would otherwise read the c
  // as another hex digit of the escape.
  const Case cases[] = {
      {"no directory", [](StatusCommand&) {}, line(false, "My Korva node")},
      {"empty directory, even an open one", [](StatusCommand& t) { fs::create_directory(t.dir()); },
       line(false, "My Korva node")},
      {"paired", [](StatusCommand& t) { t.storeLabel("Office node"); }, line(true, "Office node")},
      {"stored label of 100 characters", [&](StatusCommand& t) { t.storeLabel(long100); },
       line(true, std::string(80, 'x'))},
      {"control characters", [](StatusCommand& t) { t.storeLabel("a\tb\x01" "c"); }, line(true, "a b c")},
      {"cut leaves a space at the end",
       [](StatusCommand& t) {
         // 79 x, two spaces and y, spelt without a concatenation, which GCC 12 at -O1 under TSan takes for
         // an overflow (GCC bug 105329).
         std::string label(82, ' ');
         // Fills indices 0 to 78, leaving spaces at 79 and 80 and the y at 81. A cut to 80
         // characters ends in a space, which must go as well, so 79 are expected.
         std::fill_n(label.begin(), 79, 'x');
         label.back() = 'y';
         t.storeLabel(label);
       },
       line(true, std::string(79, 'x'))},
      {"html in the label", [](StatusCommand& t) { t.storeLabel("<b>&</b>"); },
       line(true, "\\u003cb\\u003e\\u0026\\u003c/b\\u003e")},
      {"no label stored", [](StatusCommand& t) { t.storeLabel(""); }, line(true, "My Korva node")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one temporary directory, so each must begin without the leftovers of the one
    // before.
    fs::remove_all(dir());
    c.prepare(*this);
    std::ostringstream out, err;
    std::vector<std::string> arguments{"--data-dir", dir().string()};
    auto status = statusCommand(kSettings, arguments, out, err);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(out.str(), c.want);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(StatusCommand, RefusesADirectoryThatIsNotPrivate) {
  struct Case {
    std::string name;
    std::function<void(StatusCommand&)> prepare;
    std::string want;
  };
  const Case cases[] = {
      {"pairing file readable by others",
       [](StatusCommand& t) {
         // Starts from a valid private pairing, so the single permission bit added next is the
         // only possible reason for the refusal.
         t.storeLabel("x");
         fs::permissions(t.dir() / "pairing.json", fs::perms::others_read, fs::perm_options::add);
       },
       "pair this directory first"},
      {"directory open to the group",
       [](StatusCommand& t) {
         t.storeLabel("x");
         // One bit is enough: 0700 becomes 0710, and the message concerns the directory, not the
         // pairing file.
         fs::permissions(t.dir(), fs::perms::group_exec, fs::perm_options::add);
       },
       "companion directory must be private and not a symlink"},
      {"a directory named pairing.json",
       [](StatusCommand& t) {
         // The directory itself is private here, so the refusal must come from the entry inside
         // it.
         t.makePrivateDir();
         fs::create_directory(t.dir() / "pairing.json");
       },
       "pair this directory first"},
      {"a link named pairing.json",
       [](StatusCommand& t) {
         t.makePrivateDir();
         // The link is refused for being a link, with the same message as for the other unusable
         // pairing files.
         fs::create_symlink("/etc/hostname", t.dir() / "pairing.json");
       },
       "pair this directory first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    c.prepare(*this);
    std::ostringstream out, err;
    std::vector<std::string> arguments{"--data-dir", dir().string()};
    auto status = statusCommand(kSettings, arguments, out, err);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.want);
    EXPECT_EQ(out.str(), "");  // nothing is printed on failure
  }
}

TEST_F(StatusCommand, AFailedWriteIsAnError) {
  // A stream without a buffer is in a failed state from the start, so nothing can be written. The
  // directory does not exist, a case that otherwise succeeds, which leaves the output as the only
  // cause of the error.
  std::ostream closed(nullptr);
  std::ostringstream err;
  std::vector<std::string> arguments{"--data-dir", dir().string()};
  EXPECT_FALSE(statusCommand(kSettings, arguments, closed, err));
}

}  // namespace
}  // namespace korva
