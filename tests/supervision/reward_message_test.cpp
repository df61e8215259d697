/*
 * Checks the rules by which a reward challenge is accepted for signing. One test compares the
 * program's statement builder with the text the fixture spells out by itself. The other takes a
 * valid Heartbeat for each row, applies one change and asks rewardMessageValid for its verdict.
 * Where a row is about the form of a value, the change is made on every side that is compared, so
 * that a mere disagreement cannot be the reason for the refusal.
 */
#include <gtest/gtest.h>

#include <functional>

#include "reward_fixture.hpp"
#include "supervision/reward_message.hpp"

namespace korva::supervisiontest {
namespace {

using supervision::rewardMessageValid;

bool valid(const Heartbeat& h) { return rewardMessageValid(h.challenge, h.now, h.pairing, h.status, h.settings); }

TEST(RewardMessage, BuildsTheStatementLineByLine) {
  Heartbeat h;
  // Chain ID and times go in as numbers here, while the fixture holds them as text, so their
  // decimal form is tested too.
  supervision::HeartbeatStatement s{.origin = h.settings.walletOrigin,
                                    .chainId = 3133707,
                                    .genesisHash = kGenesis,
                                    .accountScope = kScope,
                                    .nodeId = kNodeId,
                                    .headNumber = "42",
                                    .headHash = kHeadHash,
                                    .nonce = kNonce,
                                    .issuedAt = kNowMs - 1'000,
                                    .expiresAt = kNowMs + 29'000};
  EXPECT_EQ(supervision::heartbeatStatement(s), h.statement.text());
}

TEST(RewardMessage, AcceptsOnlyWhatThisCompanionWouldWriteItself) {
  struct Case {
    std::string name;
    std::function<void(Heartbeat&)> change;
    bool want;
  };
  // An origin that makes the whole statement exactly `size` bytes long, every line still right.
  auto sizedOrigin = [](Heartbeat& h, std::size_t size) {
    // Measures the statement with a short origin first, to learn how many bytes are still needed.
    h.statement.origin = "https://w.test";
    // The size must not be below that length, or the unsigned difference would wrap. Were the
    // short text 600 bytes long, a size of 2,048 would give 1,448 bytes of padding.
    std::size_t padding = size - h.statement.text().size();
    h.settings.walletOrigin = "https://" + std::string(padding, 'w') + "w.test";
    // The settings and the statement must name the same origin, or the row would fail for that and
    // say nothing about the size.
    h.statement.origin = h.settings.walletOrigin;
    h.restate();
  };
  // The time rows mark both ends of the window around T. An issue time may lie up to 5,000 ms
  // ahead. One of T-29,999 expires at T+1 and still holds, whereas T-30,000 expires at T itself
  // and is too late.
  const Case cases[] = {
      {"as issued", [](Heartbeat&) {}, true},
      {"no challenge", [](Heartbeat& h) { h.challenge.reset(); }, false},
      {"other scheme", [](Heartbeat& h) { h.challenge->SignatureScheme = "libp2p-ed25519"; }, false},
      {"line feed after line 12", [](Heartbeat& h) { h.challenge->Message += "\n"; }, false},
      {"carriage-return line feeds",
       [](Heartbeat& h) {
         std::string crlf;
         for (char c : h.challenge->Message) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         h.challenge->Message = crlf;
       },
       false},
      {"2,048 bytes", [&](Heartbeat& h) { sizedOrigin(h, 2048); }, true},
      {"2,049 bytes", [&](Heartbeat& h) { sizedOrigin(h, 2049); }, false},
      {"issued T+5,000", [](Heartbeat& h) { h.issueAt(kNowMs + 5'000); }, true},
      {"issued T+5,001", [](Heartbeat& h) { h.issueAt(kNowMs + 5'001); }, false},
      {"issued T-29,999", [](Heartbeat& h) { h.issueAt(kNowMs - 29'999); }, true},
      {"issued T-30,000", [](Heartbeat& h) { h.issueAt(kNowMs - 30'000); }, false},
      {"issued before 1970", [](Heartbeat& h) { h.issueAt(-1); }, false},
      {"expiresAt 1 ms later", [](Heartbeat& h) { h.challenge->ExpiresAt += 1; }, false},
      {"expiresAt 1 ms earlier", [](Heartbeat& h) { h.challenge->ExpiresAt -= 1; }, false},
      {"expiry not issue + 30,000",
       [](Heartbeat& h) {
         // Line and field agree, but the issue time is still T-1,000, which makes the span 30,001
         // ms.
         h.statement.expires = std::to_string(kNowMs + 29'001);
         h.challenge->ExpiresAt = kNowMs + 29'001;
         h.restate();
       },
       false},
      {"issue time with a leading zero",
       [](Heartbeat& h) {
         // Reads as the same number, but is not the text that would be written for it.
         h.statement.issued = "0" + h.statement.issued;
         h.restate();
       },
       false},
      {"issue time with a plus sign",
       [](Heartbeat& h) {
         h.statement.issued = "+" + h.statement.issued;
         h.restate();
       },
       false},
      {"issue time not a number",
       [](Heartbeat& h) {
         // An issue time that cannot be read must lead to a refusal like any other mismatch.
         h.statement.issued = "soon";
         h.restate();
       },
       false},
      {"head number 0",
       [](Heartbeat& h) {
         // Status and statement are set alike in the head number rows, so only the form of the
         // number is judged; 0 is a valid head.
         h.status.HeadNumber = h.statement.headNumber = "0";
         h.restate();
       },
       true},
      {"head number of 16 digits",
       [](Heartbeat& h) {
         // The longest form accepted: one digit more, in the next row, is refused even though both
         // sides agree.
         h.status.HeadNumber = h.statement.headNumber = "1234567890123456";
         h.restate();
       },
       true},
      {"head number of 17 digits",
       [](Heartbeat& h) {
         h.status.HeadNumber = h.statement.headNumber = "12345678901234567";
         h.restate();
       },
       false},
      {"head number with a leading zero",
       [](Heartbeat& h) {
         // The status carries the same "042", so agreement does not excuse the leading zero.
         h.status.HeadNumber = h.statement.headNumber = "042";
         h.restate();
       },
       false},
      {"statement names another head",
       [](Heartbeat& h) {
         h.statement.headNumber = "43";
         h.restate();
       },
       false},
      {"statement names another head hash",
       [](Heartbeat& h) {
         // A well-formed hash of the right length that differs from the status only in its last
         // two digits.
         h.statement.headHash = "0x" + std::string(64, 'c');
         h.restate();
       },
       false},
      {"status head hash in upper case",
       [](Heartbeat& h) {
         // Both sides carry the same upper-case text, so the refusal is about the letter case.
         h.status.HeadHash = h.statement.headHash = "0x" + std::string(62, 'C') + "D9";
         h.restate();
       },
       false},
      {"challenge id in upper case",
       [](Heartbeat& h) {
         // Spelt without a concatenation, which mingw's GCC 12 at -O2 takes for an overflow (GCC bug 105329).
         h.statement.nonce = std::string(64, 'E');
         h.statement.nonce.back() = '1';
         // The ID and the nonce line agree, which leaves the upper case as the only thing wrong.
         h.challenge->ChallengeID = h.statement.nonce;
         h.restate();
       },
       false},
      {"nonce line differs from the challenge id",
       [](Heartbeat& h) {
         // Well formed, but the challenge ID is still kNonce.
         h.statement.nonce = std::string(64, 'f');
         h.restate();
       },
       false},
      {"scope in upper case",
       [](Heartbeat& h) {
         h.statement.scope = std::string(64, 'A');
         h.restate();
       },
       false},
      {"scope of another wallet account is its own business",
       [](Heartbeat& h) {
         // Any 64 lower-case hex digits would do: the scope is checked for its form, as the row
         // above shows, and not against a value of the companion's.
         h.statement.scope = std::string(64, '0');
         h.restate();
       },
       true},
      {"another origin",
       [](Heartbeat& h) {
         // The origin is compared as text, so one trailing slash makes it another origin.
         h.statement.origin = "https://wallet.korva.test/";
         h.restate();
       },
       false},
      {"another node",
       [](Heartbeat& h) {
         h.statement.nodeId = "0123456789abcdef01234568";
         h.restate();
       },
       false},
      {"node id in upper case",
       [](Heartbeat& h) {
         h.pairing.NodeID = h.statement.nodeId = "0123456789ABCDEF01234567";
         h.restate();
       },
       false},
      {"manifest of another genesis",
       [](Heartbeat& h) {
         // Pairing, status and statement all agree on the other genesis; only the settings still
         // hold kGenesis, and that is enough to refuse.
         h.pairing.Manifest.GenesisHash = h.status.GenesisHash = h.statement.genesis = "0x" + std::string(64, '1');
         h.restate();
       },
       false},
      {"manifest of another chain",
       [](Heartbeat& h) {
         // As with the genesis, agreement among manifest, status and statement does not make
         // another chain acceptable.
         h.pairing.Manifest.ChainID = h.status.ChainID = 3133708;
         h.statement.chain = "3133708";
         h.restate();
       },
       false},
      {"participant on another chain", [](Heartbeat& h) { h.status.ChainID = 1; }, false},
      {"participant of another genesis", [](Heartbeat& h) { h.status.GenesisHash = "0x" + std::string(64, '2'); },
       false},
      {"a line missing",
       [](Heartbeat& h) {
         auto& m = h.challenge->Message;
         // Cuts from the start of one label to the start of the next, line feed included, so the
         // eleven lines left are each intact.
         m.erase(m.find("Head hash: "), m.find("Nonce: ") - m.find("Head hash: "));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so no change carries over into the next.
    Heartbeat h;
    c.change(h);
    EXPECT_EQ(valid(h), c.want);
  }
}

}  // namespace
}  // namespace korva::supervisiontest
