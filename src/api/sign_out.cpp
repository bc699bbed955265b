/*
 * Signs out on this computer first and tells the service afterwards: sign_out ends the local
 * session, then hands the session it ended to log_out_in_background, which runs
 * log_out_old_session on the task pool.
 */
#include "api/sign_out.h"

#include "api/answers.h"

namespace quorilo {

namespace {

Result<HttpAnswer> post_logout(const ApiClient& api, const std::string& access_token,
                               const std::string& refresh_token) {
  HttpRequest request =
      api.request("POST", "/auth/logout", RequestBody::secret_json({{"refresh_token", refresh_token}}));
  request.headers.emplace_back("authorization", "Bearer " + access_token);
  add_client_platform_header(request);
  return api.send(request);
}

}  // namespace

void log_out_old_session(const ApiClient& api, const Session& old) {
  auto logout = post_logout(api, old.access_token, old.refresh_token);
  if (logout && logout->is_success()) return;
  // When the logout fails or is refused, the old refresh token is exchanged once for a new pair
  // and the logout is retried with it; any failure along the way simply stops.
  auto refreshed = api.send(
      api.request("POST", "/auth/refresh", RequestBody::secret_json({{"refresh_token", old.refresh_token}})));
  if (!refreshed) return;
  auto pair = read_token_pair(*refreshed);
  if (!pair) return;
  (void)post_logout(api, pair->access_token, pair->refresh_token.value_or(old.refresh_token));
}

void log_out_in_background(const ApiClientHandle& api, ThreadPool& background, std::optional<Session> old) {
  if (old) background.spawn([api, old = std::move(*old)] { log_out_old_session(*api, old); });
}

Result<nlohmann::ordered_json> sign_out(const ApiClientHandle& api, ThreadPool& background) {
  auto signed_out = api->sign_out_here();
  // The background logout starts before the error check, so the service is told of the ended
  // session even when part of the local sign-out failed.
  log_out_in_background(api, background, std::move(signed_out.ended));
  if (!signed_out.done) return Error(signed_out.done.error().message());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quorilo
