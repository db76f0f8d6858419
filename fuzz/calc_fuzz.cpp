// Calculator texts, as gauge modules hand them to the host: checked, then run against an aircraft.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/calc.h"
#include "host/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string code(reinterpret_cast<const char*>(data), size);
  tvx::host::VarStore vars;
  tvx::host::CalcEngine calc(vars, nullptr);
  std::string problem;
  calc.check(code, &problem);
  double number = 0;
  int32_t integer = 0;
  const char* text = nullptr;
  calc.execute(code.c_str(), &number, &integer, &text);
  return 0;
}
