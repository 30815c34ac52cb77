/*
 * Opens the database read-only, checks that its orders table has the expected columns, and copies
 * the rows in id order into JournalRow values. Timestamps are parsed on the way, and the raw JSON
 * is scanned only for rows whose status is final, by an event handler that stops the parser early.
 * SQLite exceptions do not leave read_journal: they become error text, with a file that is no
 * journal told apart from one that cannot be read.
 */
#include "journal_reader.hpp"

#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "journal_time.hpp"
#include "order_view.hpp"

namespace quilldesk::journal {

namespace {

// The same wait the writer allows itself for a lock held by the other side.
constexpr int kBusyTimeoutMs = 5000;

// read_journal selects these in this order and fetches them by index, so raw_json is column 17;
// inserting a name in the middle shifts every index after it.
constexpr std::array<std::string_view, 18> kColumns = {
    "id",         "logged_at",        "account_id",    "order_id",        "order_chain_id",
    "version",    "instrument",       "side",          "order_type",      "status",
    "quantity",   "limit_price",      "average_price", "filled_quantity", "tif",
    "issue_time", "transaction_time", "raw_json"};

std::optional<std::string> text(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

// SQLite converts NULL to 0.0, so without the check an order with no limit price would look priced
// at zero.
std::optional<double> real(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getDouble();
}

// Finds raw_json's legs[0].positionEffect while parsing, and stops as soon as
// the first leg is read: building the whole order for every final revision
// would cost more than the rest of an export.
class FirstLegEffect : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> effect;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    // Depth 3 is the leg object itself; a positionEffect inside an object nested in the leg sits
    // at depth 4 and is passed over.
    if (in_first_leg() && depth_ == 3 && key_ == "positionEffect") {
      effect = std::move(value);
      return false;
    }
    return scalar();
  }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override {
    ++depth_;
    // Leaving the legs array ends the parse, so while legs_depth_ is 2 an object at depth 3 is an
    // element of it, and the first, since its end stops the parse too.
    if (depth_ == 3 && legs_depth_ == 2) first_leg_ = true;
    key_.clear();
    return true;
  }
  bool end_object() override {
    if (in_first_leg() && depth_ == 3) return false;  // the first leg had no positionEffect
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // Tested before the increment: depth 1 means the array is a value of the top-level object, so
    // a "legs" array deeper down is ignored.
    if (depth_ == 1 && key_ == "legs") legs_depth_ = 2;
    ++depth_;
    return true;
  }
  bool end_array() override {
    // depth_ is at least 1 here, so the initial 0 never matches and arrays before legs close
    // normally.
    if (legs_depth_ == depth_) return false;  // legs ended without an object
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A scalar as the value of the top-level "legs" (null): no legs.
  bool scalar() { return !(depth_ == 1 && key_ == "legs"); }
  bool in_first_leg() const { return first_leg_; }

  // Counts open objects and arrays. For {"legs":[{"positionEffect":"X"}]} it goes 1 at the outer
  // object, 2 at the array and 3 at the leg, where X is taken.
  int depth_ = 0;
  int legs_depth_ = 0;  // depth inside the legs array, 0 before it
  bool first_leg_ = false;
  // Not restored when a nested value closes; the next member of the outer object brings its own
  // key.
  std::string key_;
};

}  // namespace

// The parser's verdict is ignored because stopping early makes it false even when the effect was
// found. Text that is malformed before that point gives nullopt; anything after it is not looked
// at.
std::optional<std::string> first_leg_position_effect(std::string_view raw_json) {
  if (raw_json.empty()) return std::nullopt;
  FirstLegEffect finder;
  (void)nlohmann::json::sax_parse(raw_json, &finder, nlohmann::json::input_format_t::json,
                                  /*strict=*/false);
  // A member of a local is not moved implicitly on return; without std::move the string would be
  // copied.
  return std::move(finder.effect);
}

namespace {

// table_info gives one row per column with the name at index 1, and no rows when there is no
// orders table, so that case fails here too. Extra columns are accepted.
bool has_journal_columns(SQLite::Database& db) {
  std::set<std::string, std::less<>> present;
  SQLite::Statement info(db, "PRAGMA table_info(orders)");
  while (info.executeStep()) present.insert(info.getColumn(1).getString());
  for (std::string_view column : kColumns)
    if (!present.contains(column)) return false;
  return true;
}

}  // namespace

std::expected<std::vector<JournalRow>, std::string> read_journal(
    const std::filesystem::path& path, const std::optional<std::string>& account) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(fmt::format("no journal at {}", path.string()));
  const auto not_journal = [&] {
    return fmt::format("{} is not a quilldesk order journal", path.string());
  };

  try {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
    try {
      if (!has_journal_columns(db)) return std::unexpected(not_journal());
    } catch (const SQLite::Exception& e) {
      if (e.getErrorCode() == SQLITE_NOTADB) return std::unexpected(not_journal());
      throw;
    }

    // Shared by the count and the query, and each statement has to bind the account itself.
    const std::string where = account ? " WHERE account_id = ?1" : "";
    // Sized up front: growing a vector of 100,000 rows moves them all
    // repeatedly.
    SQLite::Statement count(db, "SELECT COUNT(*) FROM orders" + where);
    if (account) count.bind(1, *account);
    std::vector<JournalRow> rows;
    // The count only sets the capacity; the loop takes however many rows the query returns.
    if (count.executeStep()) rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));

    SQLite::Statement query(
        db, fmt::format("SELECT {} FROM orders{} ORDER BY id", fmt::join(kColumns, ", "), where));
    if (account) query.bind(1, *account);
    while (query.executeStep()) {
      JournalRow& row = rows.emplace_back();
      row.id = query.getColumn(0).getInt64();
      // For NULL, getText returns the given "", so the parser gets an empty string.
      row.logged_at = parse_utc_time(query.getColumn(1).getText(""));
      row.account_id = query.getColumn(2).getString();
      row.order_id = text(query.getColumn(3));
      row.order_chain_id = text(query.getColumn(4));
      if (!query.getColumn(5).isNull()) row.version = query.getColumn(5).getInt64();
      row.instrument = text(query.getColumn(6));
      row.side = text(query.getColumn(7));
      row.order_type = text(query.getColumn(8));
      row.status = text(query.getColumn(9));
      row.quantity = real(query.getColumn(10));
      row.limit_price = real(query.getColumn(11));
      row.average_price = real(query.getColumn(12));
      row.filled_quantity = real(query.getColumn(13));
      row.tif = text(query.getColumn(14));
      const auto issue_time = query.getColumn(15);
      const auto transaction_time = query.getColumn(16);
      row.issued_at = parse_utc_time(issue_time.getText(""));
      row.changed_at = parse_utc_time(transaction_time.getText(""));
      // Other rows keep these three fields at their defaults, which spares scanning the JSON of
      // every intermediate revision.
      if (row.status && tui::is_final_status(*row.status)) {
        row.issue_time = text(issue_time);
        row.transaction_time = text(transaction_time);
        row.first_leg_effect = first_leg_position_effect(query.getColumn(17).getText(""));
      }
    }
    return rows;
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB) return std::unexpected(not_journal());
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), e.what()));
  }
}

}  // namespace quilldesk::journal
