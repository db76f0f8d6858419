// A small recording simulator for unit tests of crew code linked into the test binary: it fills the
// crew's ImportTable, answers reads from maps the test sets, and records every write, key event and
// on-screen text in order. (Whole-aircraft behaviour lives in the host's simulated J41.)
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tvx/gauges.h"

namespace tvx::test {

struct FakeSim {
  std::map<int32_t, double> tokens;
  std::map<std::string, double> reads;  // calculator text -> value
  std::set<uint32_t> openWindows;
  // Everything the crew did, in order: "calc <text>", "key <event> <value>", "text <line>".
  std::vector<std::string> log;
  std::vector<std::string> texts;
  bool simConnectOpens = true;
  bool ipcOpens = true;
  sdk::KeyEventHandler keyHandler = nullptr;

  // Installs this fake behind the crew's ImportTable (and makes it the current one).
  void install();
  void clearLog() { log.clear(); }
  // Entries of the log that start with prefix.
  std::vector<std::string> entries(const std::string& prefix) const;
  // Sends a key event to the crew's registered handler, as the simulator would.
  void sendKey(uint32_t event, uint32_t value);
};

FakeSim& fakeSim();  // the current one

}  // namespace tvx::test
