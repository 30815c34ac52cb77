// libFuzzer target: a hostile order journal through the journal reader, and
// every stored text through the journal's date and time parsers.
//
// Input: rows separated by 0x1E, the cells of a row by 0x1F, in the
// reader's column order (id, logged_at, account_id, order_id, ...,
// raw_json); missing cells are NULL. A cell's first byte picks how it is
// stored: 'i' an integer and 'r' a real (the rest read as a number, 0 when
// it is none), 'b' a blob, 'n' NULL, 't' text; any other first byte stores
// the whole cell as text. The table has the reader's columns without types,
// as in a file edited by hand or written by another program, so any column
// may hold any type. An odd byte 0 reads one account only ("ACC1").
//
// Besides the sanitizers' findings it checks:
//   - the reader returns at most the stored rows, only the asked account's
//     when one is asked for;
//   - a time parse_utc_time accepts (in years 0001..9999) comes back from
//     its local form:
//     parse_utc_time(to_local(t).iso) == t, and to_local(t).day is a day
//     parse_day accepts;
//   - parse_day accepts a text only as it is.
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "journal_reader.hpp"
#include "journal_time.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk::journal;

using quilldesk::fuzz::check;

constexpr std::size_t kColumnCount = 18;
constexpr const char* kCreate =
    "CREATE TABLE orders (id, logged_at, account_id, order_id, order_chain_id, version, "
    "instrument, side, order_type, status, quantity, limit_price, average_price, "
    "filled_quantity, tif, issue_time, transaction_time, raw_json)";
constexpr const char* kInsert =
    "INSERT INTO orders VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16, ?17, ?18)";

// One journal file for the whole process, emptied before every input; the
// reader opens it on its own, read-only, as the journal tool does.
class Journal {
 public:
  Journal()
      : path_(std::filesystem::temp_directory_path() /
              ("journal-fuzz-" + std::to_string(::getpid()) + ".db")),
        db_(path_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // Nothing here needs to survive a crash: the writes skip the disk.
    db_.exec("PRAGMA journal_mode = MEMORY");
    db_.exec("PRAGMA synchronous = OFF");
    db_.exec(kCreate);
  }
  ~Journal() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  SQLite::Database& db() { return db_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  SQLite::Database db_;
};

Journal& journal() {
  static Journal instance;
  return instance;
}

template <typename T>
T number_or_zero(std::string_view text) {
  T value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void bind_cell(SQLite::Statement& insert, int index, std::string_view cell) {
  const std::string_view rest = cell.empty() ? cell : cell.substr(1);
  switch (cell.empty() ? 'n' : cell.front()) {
    case 'n':
      insert.bind(index);
      return;
    case 'i':
      insert.bind(index, number_or_zero<std::int64_t>(rest));
      return;
    case 'r':
      insert.bind(index, number_or_zero<double>(rest));
      return;
    case 'b':
      insert.bind(index, rest.data(), static_cast<int>(rest.size()));
      return;
    case 't':
      insert.bind(index, std::string(rest));
      return;
    default:
      insert.bind(index, std::string(cell));
  }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

void check_time_parsers(std::string_view text) {
  // A day away from the ends of the four-digit years, so that the local
  // time has four digits too whatever the time zone.
  constexpr std::int64_t kFirst = -62135596800 + 86400;  // 0001-01-02
  constexpr std::int64_t kLast = 253402300799 - 86400;   // 9999-12-30
  if (const auto seconds = parse_utc_time(text);
      seconds && *seconds >= kFirst && *seconds <= kLast) {
    const LocalTime local = to_local(*seconds);
    check(parse_utc_time(local.iso) == seconds);
    check(parse_day(local.day) == local.day);
  }
  if (const auto day = parse_day(text)) check(*day == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::optional<std::string> account =
      data[0] % 2 ? std::optional<std::string>("ACC1") : std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Journal& file = journal();
  std::size_t stored = 0;
  {
    SQLite::Transaction transaction(file.db());
    file.db().exec("DELETE FROM orders");
    SQLite::Statement insert(file.db(), kInsert);
    for (const auto row : split(text, '\x1e')) {
      const auto cells = split(row, '\x1f');
      for (std::size_t i = 0; i < kColumnCount; ++i) {
        bind_cell(insert, static_cast<int>(i + 1), i < cells.size() ? cells[i] : "n");
        if (i < cells.size()) check_time_parsers(cells[i]);
      }
      insert.exec();
      insert.reset();
      ++stored;
    }
    transaction.commit();
  }

  const auto rows = read_journal(file.path(), account);
  if (!rows) return 0;
  check(rows->size() <= stored);
  if (account) {
    for (const auto& row : *rows) check(row.account_id == *account);
  }
  return 0;
}
