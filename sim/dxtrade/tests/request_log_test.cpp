/*
 * Checks how the request log keeps entries and renders them as JSON, and checks the base64 and
 * UTF-8 helpers. The log tests fill a RequestLog of fixed capacity through add and read it back
 * through to_json, which takes a sequence number and a path filter.
 */
#include "request_log.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace quilldesk::sim {
namespace {

TEST(RequestLog, KeepsHeaderOrderAndExactBodyBytes) {
  RequestLog log(10);
  // The body is seven ASCII bytes and 0xFF, which never occurs in UTF-8. X-B appears twice, so
  // headers kept in a map would lose an entry or the order.
  log.add({.kind = "http",
           .method = "POST",
           .target = "/api/orders/single?x=1",
           .headers = {{"X-B", "2"}, {"x-a", "1"}, {"X-B", "3"}},
           .body = std::string("{\"q\":1}\xff", 8)});
  const nlohmann::json j = log.to_json(0, "");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["path"], "/api/orders/single");
  EXPECT_EQ(j[0]["query"], "x=1");
  EXPECT_EQ(j[0]["headers"], nlohmann::json::parse(R"([["X-B","2"],["x-a","1"],["X-B","3"]])"));
  EXPECT_TRUE(j[0]["body"].is_null());  // not UTF-8: only the base64 form
  EXPECT_EQ(j[0]["bodyBase64"], "eyJxIjoxff8=");
  EXPECT_EQ(j[0]["bodyLength"], 8);
}

TEST(RequestLog, FiltersBySequenceAndPathAndDropsTheOldest) {
  RequestLog log(3);
  for (const char* t : {"/a", "/api/x", "/api/y?z", "/b"})
    log.add({.kind = "http", .method = "GET", .target = t});
  const nlohmann::json all = log.to_json(0, "");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["seq"], 2);  // "/a" fell out; numbering goes on
  EXPECT_EQ(log.to_json(0, "/api/").size(), 2u);
  // The sequence bound is exclusive: of the remaining entries 2, 3 and 4, only 4 comes after 3.
  EXPECT_EQ(log.to_json(3, "").size(), 1u);
}

TEST(RequestLog, Base64AndUtf8Helpers) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  for (const std::string bytes :
       {"", "f", "fo", "foo", "\xFF\xFE\x00 frame", "12|{\"a\":\"\xC3\x28\"}"})
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  EXPECT_EQ(base64_decode("Zm8"), "fo");  // padding is optional
  EXPECT_EQ(base64_decode("Zm9v!"), std::nullopt);
  // Covers a two-byte and a four-byte character.
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));      // cut short
}

}  // namespace
}  // namespace quilldesk::sim
