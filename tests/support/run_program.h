#pragma once
// A program run to its end as a person runs it from a shell: arguments, a given
// standard input, and what it wrote on standard output and standard error.
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // its exit status; -1 when it ended by a signal or did not end in time
  std::string out;
  std::string err;
};

// argv[0] is looked up in PATH. `environment` entries ("NAME=value") are set on
// top of the test's own.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                      const std::vector<std::string>& environment = {});
