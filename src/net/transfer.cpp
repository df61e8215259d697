#include "net/transfer.hpp"

#include <atomic>

#include "core/scope_exit.hpp"
#include "core/timeout.hpp"

#include "net/answer_progress.hpp"
#include "net/handles.hpp"
#include "net/transfer_options.hpp"
#include "net/transfer_plan.hpp"

namespace korva::net {

namespace {

using Clock = Context::Clock;

// How the transfer library's run of one exchange ended.
struct Performed {
  bool finished = false;  // the library reported the exchange done, with `result`
  CURLcode result = CURLE_OK;
  long status = 0;  // of a finished, successful exchange
};

// Drives the added handle until it finishes, the context ends or `end` passes, then takes it out of
// the multi handle.
Performed perform(const Context& context, CURLM* multi, CURL* easy, Clock::time_point end) {
  Performed performed;
  {
    std::atomic<bool> cancelled = false;
    Context::Registration wake = context.onCancel([&cancelled, multi] {
      cancelled = true;
      curl_multi_wakeup(multi);
    });
    while (!performed.finished && !cancelled) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          performed.finished = true;
          performed.result = message->data.result;
        }
      }
      if (performed.finished || running == 0) break;
      // Our own bound as well as libcurl's: the deadline holds even if a timer inside the library slips.
      auto left = end - Clock::now();
      if (left <= Clock::duration::zero()) break;
      if (curl_multi_poll(multi, nullptr, 0, timeoutMilliseconds(left, 1), nullptr) != CURLM_OK) break;
    }
  }  // from here on no cancellation touches the multi handle
  if (performed.finished && performed.result == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &performed.status);
  }
  curl_multi_remove_handle(multi, easy);
  return performed;
}

// Where the exchange ended: a refused redirect and a failure before the head's end are no answer;
// an oversized or broken body is a bad body.
std::expected<Answer, TransferError> classify(const Performed& performed, AnswerProgress& progress) {
  using std::unexpected;
  if (progress.redirect) return unexpected(TransferError{Failure::noAnswer, {}});
  if (progress.oversize) return unexpected(TransferError{Failure::badBody, {}});
  if (!performed.finished || performed.result != CURLE_OK) {
    return unexpected(TransferError{progress.headDone ? Failure::badBody : Failure::noAnswer, {}});
  }
  return Answer{.status = static_cast<int>(performed.status), .body = std::move(progress.body)};
}

}  // namespace

std::expected<Answer, TransferError> transfer(const Context& context, Client& client, const Outgoing& outgoing) {
  using std::unexpected;
  auto plan = planTransfer(context, client, outgoing);
  if (!plan) return unexpected(TransferError{plan.error(), {}});
  Client::Handles* handles = client.handles();
  if (handles == nullptr || handles->easy == nullptr || handles->multi == nullptr) {
    return unexpected(TransferError{Failure::noAnswer, {}});
  }
  CURL* easy = handles->easy;

  // Options are set afresh for every exchange; the reset keeps live connections for reuse.
  curl_easy_reset(easy);
  AnswerProgress progress;
  // However the exchange ends, the reset drops the pointers into this frame (progress, headers, the
  // URL) that the handle would still hold.
  const ScopeExit reset([easy] { curl_easy_reset(easy); });
  if (auto set = setTransferOptions(easy, *plan, client.options(), progress); !set) {
    return unexpected(TransferError{Failure::noAnswer, set.error()});
  }
  if (curl_multi_add_handle(handles->multi, easy) != CURLM_OK) {
    return unexpected(TransferError{Failure::noAnswer, {}});
  }
  const Performed performed = perform(context, handles->multi, easy, plan->end);
  return classify(performed, progress);
}

}  // namespace korva::net
