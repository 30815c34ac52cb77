// quilldesk-tui entry point: command line, configuration, debug log, then the
// event loop. Exit status: 0 on quit (and for --help / --version), 1 when the
// configuration cannot be loaded or the terminal fails, 2 on a bad command line,
// 128 + its number after SIGINT, SIGTERM or SIGHUP.
// --record FILE writes the session to FILE (session_recording.hpp); --replay
// FILE shows a recorded one with no broker, its own configuration and no
// login (replay.hpp). Either file's fault is a start-up error (status 1).
// Every error and warning line on standard error begins with the program's
// name (error_line in cli.hpp).
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "cli.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "debug_log.hpp"
#include "replay.hpp"
#include "run_tui.hpp"
#include "session_recording.hpp"

namespace {

// The terminal's run and the process's exit status.
int run(quilldesk::tui::App& app) {
  using namespace quilldesk::tui;
  const auto result = run_tui(app);
  if (!result) {
    std::fputs(error_line(fmt::format("terminal error: {}", result.error().message())).c_str(),
               stderr);
    return 1;
  }
  return exit_status_after(*result);
}

int replay_session(const quilldesk::tui::Cli& cli) {
  using namespace quilldesk;
  using namespace quilldesk::tui;
  auto recording = recording::read_recording(*cli.replay);
  if (!recording) {
    std::fputs(error_line(recording.error()).c_str(), stderr);
    return 1;
  }
  if (recording->skipped_line) {
    std::fputs(error_line(fmt::format("warning: {}, line {}: cut short, skipped", *cli.replay,
                                      *recording->skipped_line))
                   .c_str(),
               stderr);
  }
  auto config = recorded_config(recording->header);
  if (!config) {
    std::fputs(error_line(config.error()).c_str(), stderr);
    return 1;
  }
  if (cli.debug_log) init_debug_log(*cli.debug_log);
  auto replay = std::make_shared<Replay>(std::move(*recording), cli.speed);
  App app = make_replay_app(std::move(*config), std::move(replay));
  return run(app);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quilldesk;
  using namespace quilldesk::tui;

  // One heap for every thread. A day's order list is decoded on the stream
  // thread and then kept, matched and journaled on two others; with a heap
  // per thread, memory freed into one thread's heap serves only that thread
  // again, and each heap keeps its own high-water mark resident.
  mallopt(M_ARENA_MAX, 1);

  const CliOutcome outcome = parse_cli(std::vector<std::string>(argv, argv + argc));
  if (!outcome.cli) {
    const bool ok = outcome.exit.status == 0;
    const std::string text = ok ? outcome.exit.output : error_line(outcome.exit.output);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    return outcome.exit.status;
  }
  const Cli& cli = *outcome.cli;
  if (cli.replay) return replay_session(cli);

  auto credentials =
      std::make_shared<KeyringCredentialStore>(KeyringCredentialStore::from_environment());
  std::optional<std::filesystem::path> config_path;
  if (cli.config) config_path = *cli.config;
  auto started = config::load_at_start(config_path, *credentials);
  if (!started) {
    std::fputs(error_line(started.error().display()).c_str(), stderr);
    return 1;
  }
  for (const auto& unknown : started->config.unknown_keys) {
    std::fputs(error_line(fmt::format("warning: {}: {}", started->path.string(),
                                      config::describe_unknown_key(unknown)))
                   .c_str(),
               stderr);
  }
  Config& config = started->config;

  if (cli.debug_log) {
    init_debug_log(*cli.debug_log);
  } else if (config.tui.debug_log) {
    init_debug_log(*config.tui.debug_log);
  }

  std::optional<recording::Recorder> recorder;
  if (cli.record) {
    auto started_recording = start_recording(*cli.record, config);
    if (!started_recording) {
      std::fputs(error_line(started_recording.error()).c_str(), stderr);
      return 1;
    }
    recorder = std::move(*started_recording);
  }

  Connector connector = broker_connector(credentials, recorder ? wire_tap(*recorder) : WireTap{});
  App app = make_app(std::move(config), std::move(connector), std::move(credentials));
  app.recorder = std::move(recorder);
  if (started->created) {
    app.status = fmt::format("Created {} with defaults — Esc to edit", started->path.string());
  }
  return run(app);
}
