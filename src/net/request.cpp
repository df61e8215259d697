/*
 * Runs one exchange and turns its outcome into the body or one of the fixed error texts. The
 * transfer's own error detail is dropped here.
 */
#include "net/request.hpp"

#include "net/transfer.hpp"

namespace korva::net {

Error requestRejected(int status) {
  std::string text(kRequestRejected);
  // The template must contain "%d", or replace would throw; 404 gives "(HTTP 404)".
  text.replace(text.find("%d"), 2, std::to_string(status));
  return Error(std::move(text));
}

Result<std::string> exchange(const Context& context, Client& client, std::string_view method, std::string_view url,
                             std::string_view token, const std::string* body) {
  Outgoing outgoing{.method = method, .url = url, .bearerToken = token};
  // A null pointer means no body, whereas an empty string still sets one.
  if (body != nullptr) outgoing.body = *body;
  auto answer = transfer(context, client, outgoing);
  if (!answer) {
    switch (answer.error().failure) {
      case Failure::malformed: return fail(kInvalidEndpoint);
      case Failure::noAnswer: return fail(kEndpointUnavailable);
      case Failure::badBody: return fail(kInvalidResponse);
    }
  }
  // Other success codes such as 204 are rejected too; a redirect with a location has already ended
  // above as noAnswer.
  if (answer->status != 200) return fail(requestRejected(answer->status));
  return std::move(answer->body);
}

}  // namespace korva::net
