/*
 * Checks how a participant's environment and argument list are built, without starting a process.
 * The environment cases pair inherited entries with those that must survive, and the loop adds the
 * entries the participant always gets. The argument test feeds the result of bootstrapAddress into
 * participantArguments, as a real start does.
 */
#include "participant/command_line.hpp"

#include <gtest/gtest.h>

#include "participant/manifests.hpp"

namespace korva::participant {
namespace {

// Names are compared after Unicode upper-casing. The long s and dotless i turn one entry into
// USERPROFILE, which is dropped, while the other becomes HOSE, not HOME, and stays.
TEST(ParticipantEnvironment, DropsHomeAndKorvaNamesInAnyCaseAndAppendsItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> inherited;
    std::vector<std::string> kept;
  };
  // A name ends at the first '=' and is matched whole or by the prefix KORVA_ with its underscore.
  // So HOME=a=b and KORVA_=3 go, while A=HOME=x, KORVA=1 and KORVAX=1 stay.
  const Case cases[] = {
      {"nothing inherited", {}, {}},
      {"others pass unchanged, in order",
       {"PATH=/usr/bin:/bin", "SYSTEMROOT=C:\\Windows", "lang=C.UTF-8", "EMPTY=", "=C:=C:\\korva"},
       {"PATH=/usr/bin:/bin", "SYSTEMROOT=C:\\Windows", "lang=C.UTF-8", "EMPTY=", "=C:=C:\\korva"}},
      {"home in any case", {"HOME=/root", "Home=/x", "home=/y", "A=1"}, {"A=1"}},
      {"userprofile in any case", {"USERPROFILE=C:\\Users\\ann", "UserProfile=x"}, {}},
      {"korva names", {"korva_api=1", "KORVA_REST_API_PASSWORD=old", "Korva_X=2", "KORVA_=3", "B=KORVA_X"}, {"B=KORVA_X"}},
      {"near misses stay", {"HOMEDIR=/h", "XHOME=/h", "KORVA=1", "KORVAX=1", "HOME_=1"},
       {"HOMEDIR=/h", "XHOME=/h", "KORVA=1", "KORVAX=1", "HOME_=1"}},
      {"split at the first =", {"A=HOME=x", "HOME=a=b"}, {"A=HOME=x"}},
      {"an entry without =", {"HOME", "KORVA_Y", "PLAIN"}, {"PLAIN"}},
      // U+0131 and U+017F upper-case to I and S.
      {"letters that upper-case to ASCII", {"u\xC5\xBF" "erprof\xC4\xB1le=x", "ho\xC5\xBF" "e=y"}, {"ho\xC5\xBF" "e=y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The four own entries follow the kept ones in this order, even when nothing was inherited.
    std::vector<std::string> want = c.kept;
    want.insert(want.end(), {"HOME=/home/ann/korva", "USERPROFILE=/home/ann/korva",
                             "KORVA_REST_API_USERNAME=korva-vesk-local", "KORVA_REST_API_PASSWORD=secret-password"});
    EXPECT_EQ(participantEnvironment(c.inherited, "/home/ann/korva", "secret-password"), want);
  }
}

TEST(ParticipantArguments, AreElevenInOrder) {
  const consensus::Manifest manifest = participanttest::validManifest();
  const std::string bootstrap = bootstrapAddress(40123, manifest.BootstrapPeerID);
  EXPECT_EQ(bootstrap, "/ip4/127.0.0.1/tcp/40123/p2p/12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR");
  // -bootstrap stands alone without a value; the other five options are each followed by one,
  // which makes eleven.
  const std::vector<std::string> want = {"-id",
                                         "korva-vesk-participant",
                                         "-f",
                                         "/home/ann/korva/participant.yml",
                                         "-bootstrap",
                                         "-bootstrap_nodes",
                                         bootstrap,
                                         "-rendezvous",
                                         "korva-private-rendezvous",
                                         "-protocol",
                                         "/korva-capped/3133707/1.0.0"};
  EXPECT_EQ(participantArguments("/home/ann/korva/participant.yml", bootstrap, manifest), want);
}

}  // namespace
}  // namespace korva::participant
