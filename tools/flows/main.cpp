// tvx-flows: prints every flow of the crew's flows cycle from its step table, in cycle order, with
// its trigger and how long it waits. docs/flows.txt is this program's output.
#include <cstdio>

#include "crew/flows/step_table.h"

int main() {
  std::fputs(tvx::crew::flowListing().c_str(), stdout);
  return 0;
}
