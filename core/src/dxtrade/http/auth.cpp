#include "dxtrade/http/auth.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "dxtrade/http/browser_headers.hpp"
#include "dxtrade/http/query_encoding.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade::auth {

namespace {

// "/loginInfoTO/successful" is exactly the JSON boolean true.
bool login_succeeded(const Json& answer) {
  // Types are checked level by level because get<bool>() throws on anything but a boolean. A
  // missing key, the string "true" or the number 1 all count as a refusal.
  if (!answer.is_object()) return false;
  const auto info = answer.find("loginInfoTO");
  if (info == answer.end() || !info->is_object()) return false;
  const auto successful = info->find("successful");
  return successful != info->end() && successful->is_boolean() && successful->get<bool>();
}

Result<std::string> login_body(const Credentials& credentials) {
  // nlohmann::json keeps object keys sorted: "password" before "username".
  const Json body = {{"username", credentials.username}, {"password", credentials.password}};
  // Building the object accepts any bytes; dump() is what checks for UTF-8 and throws.
  try {
    return body.dump();
  } catch (const Json::type_error&) {
    // Never put the message in the error: it could quote the secret.
    return fail(Error::login("user name or password is not valid UTF-8 text"));
  }
}

}  // namespace

// The result is a view into the argument: "host//" becomes "host", and "/" becomes empty.
std::string_view trim_trailing_slashes(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

// In `<meta name="csrf" content="ab12">` the tag is found at 6 and the content at 18, so the token
// runs from 27 to 31: "ab12". An empty content attribute gives the same result as a missing tag.
std::string find_csrf_token(std::string_view page) {
  constexpr std::string_view kTag = R"(name="csrf")";
  constexpr std::string_view kContent = R"(content=")";
  const auto tag = page.find(kTag);
  if (tag == std::string_view::npos) return {};
  // Searching from the tag onward skips the content attributes of earlier tags.
  const auto content = page.find(kContent, tag);
  if (content == std::string_view::npos) return {};
  const auto start = content + kContent.size();
  const auto end = page.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(page.substr(start, end - start));
}

Result<void> read_login_answer(std::string_view body) {
  auto value = parse_json(body);
  if (!value) return fail(std::move(value.error()));
  if (!login_succeeded(*value)) {
    return fail(Error::login("Login failed: " +
                             value->dump(2, ' ', false, Json::error_handler_t::replace)));
  }
  return {};
}

Result<LoginOutcome> login(const Config& config, CredentialStore& credentials) {
  LoginOutcome outcome{
      .agent = HttpAgent{},
      .base_url = std::string(trim_trailing_slashes(config.broker.base_url)),
      .csrf_token = {},
      .cookies = {},
  };

  auto user = config::load_credentials(credentials);
  if (!user) return fail(std::move(user.error()));
  auto body = login_body(*user);
  if (!body) return fail(std::move(body.error()));

  auto landing = outcome.agent.request({
      .method = HttpMethod::Get,
      .url = outcome.base_url,
      .headers = landing_page_headers(),
  });
  if (!landing) return fail(std::move(landing.error()));
  outcome.cookies.merge_from_response(*landing);
  outcome.csrf_token = find_csrf_token(landing->body);

  auto answer = outcome.agent.request({
      .method = HttpMethod::Post,
      .url = outcome.base_url + "/api/auth/login",
      .headers = login_headers(outcome.base_url, outcome.cookies.to_header_string()),
      .body = std::move(*body),
  });
  if (!answer) return fail(std::move(answer.error()));
  outcome.cookies.merge_from_response(*answer);

  if (auto accepted = read_login_answer(answer->body); !accepted)
    return fail(std::move(accepted.error()));
  return outcome;
}

Result<void> switch_account(const HttpAgent& agent, std::string_view base_url,
                            std::string_view csrf_token, std::string_view account_id,
                            CookieJar& cookies) {
  // The id is encoded because characters such as "&" or "#" would otherwise end the query value
  // early.
  auto response = agent.exchange({
      .method = HttpMethod::Post,
      .url = fmt::format("{}/api/accounts/switch?accountId={}", base_url,
                         percent_encode_query_value(account_id)),
      .headers = account_switch_headers(base_url, csrf_token, cookies.to_header_string()),
  });
  if (!response) return fail(std::move(response.error()));
  cookies.merge_from_response(*response);
  if (response->status >= 400) {
    // After a failed body read the log line shows an empty body instead of whatever had arrived.
    const std::string_view body = response->body_error ? std::string_view() : response->body;
    diag_line(fmt::format("[auth] switch_account got {} for account {}: {}", response->status,
                          account_id, body));
  }
  return {};
}

}  // namespace quilldesk::dxtrade::auth
