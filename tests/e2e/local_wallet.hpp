#pragma once
// The reference wallet service on the local build's origin, whose port is fixed at configure time.
// Another suite on this machine (a build tree configured with the same port) may hold that port for a
// while, so a start that finds it taken is tried again, generously, before the test fails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"

namespace korva::e2e {

inline void startLocalWallet(std::optional<testsupport::ChildProcess>& wallet, const std::filesystem::path& state,
                             const std::filesystem::path& log) {
  using namespace std::chrono_literals;
  auto logText = [&] {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  };
  auto deadline = std::chrono::steady_clock::now() + 180s;
  for (;;) {
    auto started = testsupport::ChildProcess::start(
        KORVA_WALLET_DEV,
        {"serve", "--genesis", KORVAVESK_GENESIS_HASH, "--state-dir", state.string(), "--origin", KORVAVESK_LOCAL_ORIGIN},
        log);
    ASSERT_TRUE(started) << started.error().text();
    wallet.emplace(std::move(*started));
    while (!std::filesystem::exists(state / "ready.json") && !wallet->wait(0ms)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the wallet service never became ready";
      std::this_thread::sleep_for(20ms);
    }
    if (std::filesystem::exists(state / "ready.json")) return;
    const std::string text = logText();
    ASSERT_NE(text.find("cannot listen"), std::string::npos) << text;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << text;
    std::this_thread::sleep_for(500ms);
  }
}

}  // namespace korva::e2e
