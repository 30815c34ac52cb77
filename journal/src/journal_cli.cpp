/*
 * Turns a command line into an exit status and captured text, printing nothing itself. The
 * arguments are parsed, the dates checked, the journal rows read and gathered into one history per
 * order, and those histories go to either the export or the summary writer. Both subcommands fill
 * one shared Options, which works because exactly one of them must be given. Each failure returns
 * early with an empty output text: status 2 for the command line, 1 for a bad date or a journal
 * that cannot be read.
 */
#include "journal_cli.hpp"

#include <optional>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/version.hpp"
#include "journal_export.hpp"
#include "journal_reader.hpp"
#include "journal_summary.hpp"
#include "journal_time.hpp"
#include "order_logger.hpp"

namespace quilldesk::journal {

namespace {

constexpr std::string_view kProgramName = "quilldesk-journal";

struct Options {
  std::string db;
  std::string since;
  std::string until;
  std::string account;
  std::string format;
  bool all_revisions = false;
};

JournalCliResult failure(const std::string& message) {
  return {1, {}, fmt::format("{}: {}\n", kProgramName, message)};
}

// A --since/--until value: absent, a valid day, or an error.
std::optional<std::string> checked_day(const CLI::Option* option, const std::string& value,
                                       std::string& error) {
  // count() tells an option that was not given from one given with a bad value. Both return
  // nullopt, so the caller has to look at `error`: --since 2025-02-30 is no calendar day and sets
  // it, while a missing --since leaves it alone.
  if (option->count() == 0) return std::nullopt;
  auto day = parse_day(value);
  if (!day)
    error =
        fmt::format("invalid date for {}: '{}' (expected YYYY-MM-DD)", option->get_name(), value);
  return day;
}

}  // namespace

JournalCliResult run_journal_cli(const std::vector<std::string>& args) {
  CLI::App app{"Quillmark Trader order journal, read back", std::string(kProgramName)};
  app.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, version_text()));
  app.require_subcommand(1);

  // The parser keeps references to these fields and fills them during parse(), so they have to
  // outlive it.
  Options options;
  const std::string default_db = default_journal_path().string();
  struct Common {
    CLI::Option* since;
    CLI::Option* until;
  };
  // Registers the options both subcommands have. The targets are shared, but each command gets its
  // own Option objects, and these are returned because only the parsed command's objects count its
  // dates.
  const auto add_common = [&](CLI::App* command) {
    command->add_option("--db", options.db, "Journal database (default: " + default_db + ")")
        ->option_text("PATH");
    Common common{command->add_option("--since", options.since, "First local day to include")
                      ->option_text("YYYY-MM-DD"),
                  command->add_option("--until", options.until, "Last local day to include")
                      ->option_text("YYYY-MM-DD")};
    return common;
  };

  CLI::App* export_cmd =
      app.add_subcommand("export", "One row per order (its latest revision) as CSV or JSON lines");
  const Common export_common = add_common(export_cmd);
  CLI::Option* account_opt =
      export_cmd->add_option("--account", options.account, "Only this account's orders")
          ->option_text("ID");
  export_cmd->add_option("--format", options.format, "csv or json (default csv)")
      ->option_text("csv|json")
      ->check(CLI::IsMember({"csv", "json"}));
  export_cmd->add_flag("--all-revisions", options.all_revisions,
                       "Every stored revision instead of the latest");

  CLI::App* summary_cmd = app.add_subcommand(
      "summary", "Per day and symbol: orders placed, filled, cancelled, quantities and P&L");
  const Common summary_common = add_common(summary_cmd);
  summary_cmd->add_option("--format", options.format, "table or csv (default table)")
      ->option_text("table|csv")
      ->check(CLI::IsMember({"table", "csv"}));

  // CLI11's vector overload of parse() takes the arguments last first, so the program name ends up
  // at the back, where pop_back() removes it. An empty `args` is left as it is.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // program name
  // Help and version requests arrive as exceptions too. Success derives from ParseError, so it
  // must be caught first, or --help would end with status 2.
  try {
    app.parse(reversed);
  } catch (const CLI::Success& e) {
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {0, out.str(), {}};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {2, {}, err.str()};
  }

  const bool exporting = export_cmd->parsed();
  const Common& common = exporting ? export_common : summary_common;
  std::string error;
  // `error` is shared by both checks and tested after each one, so with two bad dates only the one
  // for --since is reported.
  const auto since = checked_day(common.since, options.since, error);
  if (!error.empty()) return failure(error);
  const auto until = checked_day(common.until, options.until, error);
  if (!error.empty()) return failure(error);

  const std::string db = options.db.empty() ? default_db : options.db;
  std::optional<std::string> account;
  // Only export has --account; a summary covers the orders of all accounts.
  if (exporting && account_opt->count() > 0) account = options.account;
  const auto rows = read_journal(db, account);
  if (!rows) return failure(rows.error());
  const auto orders = order_histories(*rows);

  JournalCliResult result;
  if (exporting) {
    // An exported row takes about 150 bytes; growing 10 MB by doubling
    // copies it over and over.
    result.out.reserve(rows->size() * 160);
    const ExportOptions export_options{
        .since = since,
        .until = until,
        .format = options.format == "json" ? ExportFormat::Json : ExportFormat::Csv,
        .all_revisions = options.all_revisions};
    write_export(orders, export_options, result.out);
  } else {
    const auto lines = summarize(orders, since, until);
    // An omitted --format leaves the field empty, which selects the table here and CSV in the
    // export above. Other spellings were already rejected by IsMember.
    if (options.format == "csv")
      write_summary_csv(lines, result.out);
    else
      write_summary_table(lines, result.out);
  }
  return result;
}

}  // namespace quilldesk::journal
