// Reading the order journal back, read-only.
//
// The journal is the SQLite file the terminal's order logger writes (table
// `orders` of journal_schema.hpp, one row per order revision, WAL mode). The reader opens it
// read-only with a busy time-out, so it can run while a terminal is writing,
// and never changes the file.
//
// Thread-safety: plain functions over their own connection; safe to call
// from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.hpp"

namespace quilldesk::journal {

// One stored revision, as the columns hold it. Only what the tool shows or
// needs for realized P&L is read.
struct JournalRow {
  std::int64_t id = 0;                    // insertion order; a re-journaled revision gets a new id
  std::optional<std::int64_t> logged_at;  // epoch seconds of SQLite's datetime('now')
  std::string account_id;                 // empty when the terminal had no account
  std::optional<std::string> order_id;
  std::optional<std::string> order_chain_id;
  std::optional<std::int64_t> version;
  std::optional<std::string> instrument;
  std::optional<std::string> side;
  std::optional<std::string> order_type;
  std::optional<std::string> status;
  std::optional<double> quantity;
  std::optional<double> limit_price;
  std::optional<double> average_price;
  std::optional<double> filled_quantity;
  std::optional<std::string> tif;
  // issue_time and transaction_time in epoch seconds, when they read as
  // times (see parse_utc_time).
  std::optional<std::int64_t> issued_at;
  std::optional<std::int64_t> changed_at;
  // The stored texts themselves, kept for revisions that filled something
  // only: realized P&L orders fills by these texts, as the terminal does.
  std::optional<std::string> issue_time;
  std::optional<std::string> transaction_time;
};

// The order fields of a revision as the terminal's Order holds them (the
// columns the writer filled from one), for the trading rules to read.
[[nodiscard]] Order stored_order(const JournalRow& row);

// Every row, oldest id first; only `account`'s rows when given.
// Errors (one line each): "no journal at {path}", "{path} is not a
// quilldesk order journal", "cannot read {path}: {sqlite error}".
[[nodiscard]] std::expected<std::vector<JournalRow>, std::string> read_journal(
    const std::filesystem::path& path, const std::optional<std::string>& account);

}  // namespace quilldesk::journal
