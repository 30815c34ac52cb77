#include "dxtrade/http/http_agent.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <system_error>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "dxtrade/http/header_lines.hpp"

namespace quilldesk::dxtrade {

namespace {

// A few connections are kept warm for sequential requests; more parallel
// requests than this simply get a fresh handle that is freed afterwards.
constexpr std::size_t kIdleHandlesKept = 4;

// curl_global_init is not thread-safe and must run before any other libcurl
// call; a function-local static runs it exactly once. It is never undone:
// agents may live until the process ends.
CURLcode global_init_once() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim_spaces(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::ranges::any_of(
      headers, [&](const HttpHeader& h) { return equals_ignoring_case(h.name, name); });
}

bool is_unsafe_header_char(char c) { return c == '\r' || c == '\n' || c == '\0'; }

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  take_header_line(*static_cast<Transfer*>(user), std::string_view(data, length));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.body.append(data, size * count);
  return size * count;
}

// The body failed after the response had begun: the text treats that as a
// failed read (an I/O error), not as a failed request.
std::error_code body_read_error(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return std::make_error_code(std::errc::timed_out);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return std::make_error_code(std::errc::connection_aborted);
    case CURLE_BAD_CONTENT_ENCODING:
      return std::make_error_code(std::errc::illegal_byte_sequence);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}

}  // namespace

void take_header_line(Transfer& t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response begins (a 1xx interim answer or a redirect hop came
    // before it): only the last one's headers and body belong to the result.
    t = Transfer{};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      t.status = status;
    }
    return;
  }
  if (trim_spaces(line).empty()) {
    // End of one header block. A 3xx with Location is a hop libcurl follows
    // next; a failure after it is still a failure to get a response.
    t.headers_ended = true;
    t.redirect_hop = t.status >= 300 && t.status < 400 && t.status != 304 && t.block_has_location;
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;  // not a header line
  HttpHeader header{std::string(trim_spaces(line.substr(0, colon))),
                    std::string(trim_spaces(line.substr(colon + 1)))};
  if (equals_ignoring_case(header.name, "location")) t.block_has_location = true;
  t.headers.push_back(std::move(header));
}

std::string_view http_method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

std::vector<std::string_view> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) values.emplace_back(h.value);
  }
  return values;
}

struct HttpAgent::Impl {
  explicit Impl(HttpAgentSettings s) : settings(s) { global_init_once(); }
  ~Impl() {
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* handle) {
    // Drops every option, including the pointers into the finished request's
    // stack frame; open connections stay for the next request.
    curl_easy_reset(handle);
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kIdleHandlesKept) {
        idle.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  // Constant after construction.
  const HttpAgentSettings settings;

  std::mutex mutex;
  // Guarded by mutex: handles not in use by any request.
  std::vector<CURL*> idle;
};

HttpAgent::HttpAgent(HttpAgentSettings settings) : impl_(std::make_unique<Impl>(settings)) {}
HttpAgent::~HttpAgent() = default;
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;

Result<HttpResponse> HttpAgent::exchange(const HttpRequest& request) const {
  if (const CURLcode init = global_init_once(); init != CURLE_OK) {
    return fail(Error::http(curl_easy_strerror(init)));
  }

  HeaderList header_list;
  for (const auto& h : request.headers) {
    if (std::ranges::any_of(h.name, is_unsafe_header_char) ||
        std::ranges::any_of(h.value, is_unsafe_header_char) || h.name.empty() ||
        h.name.find(':') != std::string::npos) {
      return fail(Error::http(fmt::format("invalid HTTP header {}", debug_form(h.name))));
    }
    // libcurl reads "Name:" as "remove this header"; "Name;" is its spelling
    // for a header sent with an empty value (an empty CSRF token or cookie
    // list must still go out).
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    if (!header_list.append(line)) return fail(Error::http("out of memory"));
  }
  // Suppress what libcurl would add of its own, so the server sees only the
  // caller's headers (see the header comment).
  for (const char* name : {"Accept", "Accept-Encoding", "Content-Type", "Expect"}) {
    if (!has_header(request.headers, name) && !header_list.append(std::string(name) + ":")) {
      return fail(Error::http("out of memory"));
    }
  }

  CURL* handle = impl_->acquire();
  if (handle == nullptr) return fail(Error::http("failed to create an HTTP handle"));
  struct Release {
    Impl& impl;
    CURL* handle;
    ~Release() { impl.release(handle); }
  } release{*impl_, handle};

  Transfer transfer;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  const std::string user_agent(kUserAgent);

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM: we run on many threads
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(impl_->settings.request_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(impl_->settings.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty proxy disables the proxy variables of the environment too.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  // Peer and host name checked against the system's certificate store (the
  // CA bundle libcurl was built with); these are the defaults, set anyway so
  // that a reused handle can never carry anything else.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // "" enables decoding of every encoding libcurl supports. A caller's own
  // Accept-Encoding header replaces the one libcurl would send, but decoding
  // stays on as long as this option is set.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const bool sends_body = request.body.has_value() || request.method == HttpMethod::Post ||
                          request.method == HttpMethod::Put;
  if (sends_body) {
    const std::string_view body = request.body ? std::string_view(*request.body) : "";
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (request.method != HttpMethod::Post && request.method != HttpMethod::Get) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, http_method_name(request.method).data());
  } else if (request.method == HttpMethod::Get && sends_body) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
  }

  const CURLcode code = curl_easy_perform(handle);

  const bool response_arrived = transfer.headers_ended && transfer.status >= 200 &&
                                !(code != CURLE_OK && transfer.redirect_hop);
  if (code != CURLE_OK && !response_arrived) {
    const std::string_view detail(error_text.data());
    return fail(
        Error::http(detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail)));
  }
  if (!response_arrived) {
    // libcurl accepts a connection closed in the middle of the headers as the
    // end of the response; for us that answer is malformed.
    return fail(
        Error::http("incomplete response: the server closed the connection inside the headers"));
  }

  HttpResponse response;
  response.status = transfer.status;
  response.headers = std::move(transfer.headers);
  response.url = request.url;
  long redirects = 0;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects > 0) {
    const char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr) response.url = effective;
  }
  if (code == CURLE_OK) {
    response.body = std::move(transfer.body);
  } else {
    response.body_error = Error::io(body_read_error(code));
  }
  return response;
}

Result<HttpResponse> HttpAgent::request(const HttpRequest& request) const {
  auto response = exchange(request);
  if (!response) return response;
  if (response->status >= 400) {
    return fail(Error::http_status(response->status, response->url, response->body));
  }
  if (response->body_error) return fail(*response->body_error);
  return response;
}

}  // namespace quilldesk::dxtrade
