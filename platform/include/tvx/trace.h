// Timeline events. Any layer (crew, ground crew, audio engine, speech layer) reports what a person
// would want to see in the flight's timeline; the host installs the sink that stamps each event with
// the clock and writes it out. Without a sink, events go nowhere (and cost one branch).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace tvx::plat {

struct TraceField {
  const char* key;
  std::string value;    // rendered as a JSON string
  bool number = false;  // rendered bare (value already holds a decimal number)
};

TraceField traceNumber(const char* key, double value);
TraceField traceInt(const char* key, long long value);

using TraceSink = std::function<void(const char* kind, std::initializer_list<TraceField> fields)>;
void setTraceSink(TraceSink sink);
bool traceEnabled();
void trace(const char* kind, std::initializer_list<TraceField> fields);

}  // namespace tvx::plat
