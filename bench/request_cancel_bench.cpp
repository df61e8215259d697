// How long a wallet request takes to give up once its context is cancelled, against a local TLS
// server that never answers. The companion needs this well under 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <thread>

#include "core/context.hpp"
#include "net/request.hpp"
#include "support/certificates.hpp"
#include "support/temporary_directory.hpp"
#include "support/https_server.hpp"

namespace {

using namespace std::chrono_literals;

// Each iteration sends one request from this thread while a second thread waits for the server to
// see it, then cancels the shared context; only the time from cancel to return is reported. One
// server and client serve every iteration.
void BM_CancelSilentRequest(benchmark::State& state) {
  korva::testsupport::TemporaryDirectory directory;
  auto certificates = korva::testsupport::makeCertificates(directory.path());
  if (!certificates) {
    state.SkipWithError("no certificates");
    return;
  }
  auto server = korva::testsupport::HttpsServer::start(
      *certificates, [](const korva::testsupport::SeenRequest&) { return korva::testsupport::Reply{.silent = true}; });
  if (!server) {
    state.SkipWithError("no server");
    return;
  }
  korva::net::Client client = korva::net::client(30s, {.trust = {.caFile = certificates->caCertificate.string()}});
  const std::string url = (*server)->origin() + "/api/wallet/nodes/control";
  for (auto _ : state) {
    korva::Context context = korva::Context::background().withCancel();
    // Requests from earlier iterations stay counted, so the baseline is read before the thread
    // starts; a change then means this iteration's request arrived.
    std::size_t seen = (*server)->requests().size();
    std::atomic<korva::Context::Clock::time_point> cancelledAt{};
    std::thread canceller([&] {
      while ((*server)->requests().size() == seen) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(300ms);  // past libcurl's own short timers
      // Stamped before cancel(), so the cost of that call is measured too.
      cancelledAt = korva::Context::Clock::now();
      context.cancel();
    });
    auto status = korva::net::request(context, client, "GET", url, "", korva::net::none, korva::net::none);
    auto returnedAt = korva::Context::Clock::now();
    // The join also ensures that cancelledAt is written before it is read below.
    canceller.join();
    benchmark::DoNotOptimize(status);
    // In seconds: cancelled at 301 ms and returned at 305 ms gives 0.004, shown as 4 ms.
    state.SetIterationTime(std::chrono::duration<double>(returnedAt - cancelledAt.load()).count());
  }
}
// The 300 ms sleep is not in the manual time, so a count chosen from measured time would run far
// longer.
BENCHMARK(BM_CancelSilentRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
