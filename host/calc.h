// The calculator-code evaluator: the part of the simulator's calculator language that the modules
// speak. A text is a run of blank-separated items evaluated on a stack:
//   a number              pushes it ("1", "-2.5")
//   (A:NAME[:index], unit) pushes an aircraft variable in that unit
//   (L:Name, unit)         pushes a local variable
//   (E:NAME, unit)         pushes an environment variable
//   (>L:Name, unit)        pops into a local variable
// Names and units compare without regard to case or blanks around the comma. Each distinct text is
// parsed once; later calls find the compiled form by the text's address (checked against its
// content) in a per-thread cache, then by content. A text that cannot be parsed gives false and one
// "calc-error" timeline event, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/vars.h"

namespace tvx::host {

class Timeline;

class CalcEngine {
 public:
  CalcEngine(VarStore& vars, Timeline* timeline);
  ~CalcEngine();
  CalcEngine(const CalcEngine&) = delete;
  CalcEngine& operator=(const CalcEngine&) = delete;

  // execute_calculator_code: fills the non-null results from the top of the stack (the integer
  // truncated); results stay as they were when the text leaves nothing on the stack.
  bool execute(const char* code, double* fResult, int32_t* iResult, const char** sResult);

  // Parses without running; false with *problem describing the first fault.
  bool check(std::string_view code, std::string* problem);

  // Writes are reported to the timeline as "calc" events (on by default).
  void setRecordWrites(bool on) { recordWrites_ = on; }
  size_t compiledCount();

  struct Op {
    enum Kind : uint8_t { Push, Read, Write } kind;
    Var* var;
    Conversion conv;
    double constant;
  };
  struct Program {
    std::string text;
    std::vector<Op> ops;
    bool ok = false;
    bool writes = false;
    std::string problem;
  };

 private:
  const Program* lookup(const char* code);
  std::unique_ptr<Program> compile(std::string_view text);
  bool run(const Program& p, double* fResult, int32_t* iResult);

  VarStore& vars_;
  Timeline* timeline_;
  bool recordWrites_ = true;
  uint64_t id_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Program>> programs_;
};

}  // namespace tvx::host
