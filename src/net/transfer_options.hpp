#pragma once
// The transfer handle's options for one planned exchange, set afresh each time.
#include <curl/curl.h>

#include <expected>
#include <string_view>

#include "net/answer_progress.hpp"
#include "net/client_options.hpp"
#include "net/transfer_plan.hpp"

namespace korva::net {

// Sets every option of `plan` on `easy`, with `progress` receiving the answer. On failure, the name
// of the option the library refused (for a diagnosis: no caller shows it); the handle then holds a
// part of the options, and the caller resets it.
std::expected<void, std::string_view> setTransferOptions(CURL* easy, const TransferPlan& plan,
                                                         const ClientOptions& options, AnswerProgress& progress);

}  // namespace korva::net
