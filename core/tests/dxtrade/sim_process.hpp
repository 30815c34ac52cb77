// SimProcess: quilldesk-dxsim (seed 7) on a free loopback port for one test.
#pragma once

#include <string>
#include <vector>

#include "../support/simulator_process.hpp"

namespace quilldesk::testing {

class SimProcess : public SimulatorProcess {
 public:
  explicit SimProcess(std::vector<std::string> extra_args = {})
      : SimulatorProcess(QD_DXSIM, with_seed(std::move(extra_args))) {}

 private:
  static std::vector<std::string> with_seed(std::vector<std::string> args) {
    args.insert(args.begin(), {"--seed", "7"});
    return args;
  }
};

}  // namespace quilldesk::testing
