// A development service on a free port for each test, and short ways to call it.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dev_service.h"
#include "http_call.h"

namespace quorilo::test {

// Each test owns its own DevService. If start fails, the ASSERT in SetUp stops that test before
// its body runs.
class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(dev::Options options = {}) : service(std::move(options)) {}
  // Subclasses that override SetUp call this first, so the service is up before they issue tokens
  // or pick events.
  void SetUp() override { ASSERT_TRUE(service.start()); }

  std::string api(const std::string& path) const { return service.base_url() + "/api/v1" + path; }

  HttpReply post_json(const std::string& path, const nlohmann::json& body,
                      const std::string& access_token = {}) const {
    HttpCall call{"POST", api(path), body.dump(), {"Content-Type: application/json"}};
    // With an empty token no Authorization header is sent, which lets tests reach the 401 paths
    // and the sign-in calls that need no session.
    if (!access_token.empty()) call.headers.push_back("Authorization: Bearer " + access_token);
    return http(call);
  }

  HttpReply get(const std::string& path, const std::string& access_token) const {
    return http({"GET", api(path), {}, {"Authorization: Bearer " + access_token}});
  }

  HttpReply post_form(const std::string& path, const std::vector<Part>& parts,
                      const std::string& access_token) const {
    HttpCall call{"POST", api(path)};
    call.body = multipart_body(parts);
    call.headers = {multipart_type(), "Authorization: Bearer " + access_token};
    return http(call);
  }

  // Passing false for allow_exceptions makes a body that is not JSON parse to a discarded value
  // instead of throwing, so the assertions that follow fail on their own and the test is not
  // aborted.
  static nlohmann::json json_of(const HttpReply& reply) {
    return nlohmann::json::parse(reply.body, nullptr, false);
  }

  // Built by the constructor and shared by all helpers. base_url is read from it on each call, so
  // it is only meaningful once start has succeeded.
  dev::DevService service;
};

}  // namespace quorilo::test
