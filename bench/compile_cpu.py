#!/usr/bin/env python3
"""Compiler/linker launcher that records the CPU time of each step.

Used by bench/build_cpu.sh as CMAKE_CXX_COMPILER_LAUNCHER and
CMAKE_CXX_LINKER_LAUNCHER: runs the command, then appends one line
"<kind>\t<user+sys seconds>\t<output file>" to $QD_BUILD_CPU_LOG. CPU time,
unlike the wall time in .ninja_log, does not grow when the machine is busy,
so two builds measured side by side compare fairly.
"""
import os
import sys


def main() -> int:
    kind, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    output = command[command.index("-o") + 1] if "-o" in command else "?"
    log = os.environ.get("QD_BUILD_CPU_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"{kind}\t{usage.ru_utime + usage.ru_stime:.3f}\t{output}\n")
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
