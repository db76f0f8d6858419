/*
 * Compiles calculator texts into flat lists of push, read and write operations and runs them on a
 * stack of at most 16 doubles. execute goes through lookup, which first tries the calling thread's
 * slot cache keyed by the text's address, then the engine's locked map from text to Program,
 * compiling on a miss; run then walks the operations. Every compiled Program, failed ones
 * included, stays in the map while the engine lives, so raw pointers to it stay usable.
 */
#include "host/calc.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <link.h>

#include "host/timeline.h"

namespace tvx::host {
namespace {

// compile refuses any text whose depth would pass this, which lets run use a fixed array without
// checks.
constexpr int kMaxStack = 16;

// Starting at 1 means a thread's zero-filled cache (engine 0) never matches an engine and is
// cleared on first use.
std::atomic<uint64_t> nextEngineId{1};

// Per-thread cache from a text's address to its compiled form, for the engine it was filled for.
struct ThreadCache {
  // A power of two, so slotOf can mask; a collision simply replaces the older text in that slot.
  static constexpr size_t kSlots = 512;
  uint64_t engine = 0;
  struct Slot {
    const char* text;
    const CalcEngine::Program* program;
    bool constantText;  // in a loaded object's read-only segment: the address alone names it
  } slots[kSlots];
};
thread_local ThreadCache threadCache;

// Mixes two bit ranges of the address into a slot index: 0x1000 gives (0x200 ^ 0x1) & 511 = 1.
size_t slotOf(const char* p) {
  auto v = reinterpret_cast<uintptr_t>(p);
  return static_cast<size_t>((v >> 3) ^ (v >> 12)) & (ThreadCache::kSlots - 1);
}

// "'<item>'<rest>", built by appending (GCC 12 warns falsely on "'" + std::string(...)).
std::string quoted(std::string_view item, std::string_view rest) {
  std::string s;
  s.reserve(item.size() + rest.size() + 2);
  s.push_back('\'');
  s.append(item);
  s.push_back('\'');
  s.append(rest);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Whether p lies in a read-only segment of a loaded object (a module's string literal): such a text
// cannot change while the object stays loaded, and the host never unloads a module that has run.
// The segments found so far are kept, so a text that keeps losing its slot to another is not looked
// up among every loaded object each time.
bool inReadOnlySegment(const char* p) {
  struct Segment {
    uintptr_t start, size;
  };
  thread_local std::vector<Segment> known;
  struct Query {
    uintptr_t address;
    Segment found;
  } query{reinterpret_cast<uintptr_t>(p), {0, 0}};
  // Unsigned subtraction: an address below s.start wraps to a huge value, so one comparison checks
  // both bounds.
  for (const Segment& s : known)
    if (query.address - s.start < s.size) return true;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
          uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (q->address >= start && q->address - start < segment.p_memsz) {
            q->found = {start, segment.p_memsz};
            // Returning 1 stops dl_iterate_phdr at the first non-writable loaded segment that
            // holds the address; 0 goes on to the next object.
            return 1;
          }
        }
        return 0;
      },
      &query);
  // Not found (a heap or stack text): nothing is remembered, and the full walk repeats whenever
  // such a text takes a slot anew.
  if (query.found.size == 0) return false;
  known.push_back(query.found);
  return true;
}

}  // namespace

CalcEngine::CalcEngine(VarStore& vars, Timeline* timeline)
    : vars_(vars), timeline_(timeline), id_(nextEngineId.fetch_add(1)) {}

CalcEngine::~CalcEngine() = default;

size_t CalcEngine::compiledCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return programs_.size();
}

std::unique_ptr<CalcEngine::Program> CalcEngine::compile(std::string_view text) {
  auto p = std::make_unique<Program>();
  p->text = std::string(text);
  // A failure still returns the Program, with ok false and its problem, so lookup caches it and
  // the fault is reported once rather than on every call.
  auto fail = [&](std::string problem) {
    p->ops.clear();
    p->ok = false;
    p->problem = std::move(problem);
    return std::move(p);
  };
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '(') {
      // The first ')' ends the item, so neither a name nor a unit can contain one.
      size_t close = text.find(')', i + 1);
      if (close == std::string_view::npos) return fail("no ')' after '" + std::string(text.substr(i)) + "'");
      std::string_view item = text.substr(i, close - i + 1);
      std::string_view inner = trim(text.substr(i + 1, close - i - 1));
      i = close + 1;
      bool write = !inner.empty() && inner.front() == '>';
      if (write) inner = trim(inner.substr(1));
      if (inner.size() < 2 || inner[1] != ':')
        return fail(quoted(item, " does not name an A:, L: or E: variable"));
      char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(inner[0])));
      if (kind != 'A' && kind != 'L' && kind != 'E')
        return fail(quoted(item, " names an unknown kind of variable"));
      size_t comma = inner.find(',');
      if (comma == std::string_view::npos) return fail(quoted(item, " has no unit"));
      // The name is everything between the kind prefix and the comma, trimmed, so an A: ':index'
      // suffix stays part of it; the unit text is everything after the comma.
      std::string_view name = trim(inner.substr(2, comma - 2));
      std::string_view unitText = trim(inner.substr(comma + 1));
      if (name.empty()) return fail(quoted(item, " has no variable name"));
      if (name.find_first_of("()>,") != std::string_view::npos)
        return fail(quoted(item, " has a malformed variable name"));
      const Unit* unit = findUnit(unitText);
      if (!unit) return fail("unknown unit '" + std::string(unitText) + "'");
      if (write && kind != 'L') return fail(quoted(item, " cannot be written"));
      // Missing variables are created so the op can hold a Var pointer from the start; only
      // unknown A: and E: names are logged.
      Var* var = vars_.find(kind, name);
      if (!var) {
        var = vars_.get(kind, name);
        if (kind != 'L' && timeline_)
          timeline_->add("calc-unknown", {tlText("text", p->text), tlText("var", var->key)});
      }
      Op op{};
      op.var = var;
      if (write) {
        // A write pops one value, so a text that starts with a write fails, while a number
        // followed by a write goes from depth 1 back to 0.
        if (depth == 0) return fail("nothing to write into " + var->key);
        if (!writeConversion(*var, unit, &op.conv))
          return fail("unit '" + std::string(unitText) + "' does not fit " + var->key);
        op.kind = Op::Write;
        --depth;
        p->writes = true;
      } else {
        if (!readConversion(*var, unit, &op.conv))
          return fail("unit '" + std::string(unitText) + "' does not fit " + var->key);
        op.kind = Op::Read;
        ++depth;
      }
      p->ops.push_back(op);
    } else {
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '(')
        ++end;
      std::string item(text.substr(i, end - i));
      i = end;
      char* stop = nullptr;
      double v = std::strtod(item.c_str(), &stop);
      // strtod must consume the whole item and give a finite value, so '1.5x' and 'inf' are
      // refused.
      if (stop == item.c_str() || *stop != '\0' || !std::isfinite(v))
        return fail("unknown item '" + item + "'");
      Op op{};
      op.kind = Op::Push;
      op.constant = v;
      p->ops.push_back(op);
      ++depth;
    }
    // Checked after each item: seventeen numbers in a row fail on the seventeenth.
    if (depth > kMaxStack) return fail("more than 16 values on the stack");
  }
  if (p->ops.empty()) return fail("empty text");
  p->ok = true;
  return p;
}

const CalcEngine::Program* CalcEngine::lookup(const char* code) {
  ThreadCache& cache = threadCache;
  // Slots from another engine point at Programs that engine owns, so they are wiped rather than
  // used.
  if (cache.engine != id_) {
    std::memset(cache.slots, 0, sizeof cache.slots);
    cache.engine = id_;
  }
  ThreadCache::Slot& slot = cache.slots[slotOf(code)];
  // The same address is enough only for read-only text; a writable buffer may now hold another
  // text, so its content is compared.
  if (slot.text == code && (slot.constantText || std::strcmp(code, slot.program->text.c_str()) == 0))
    return slot.program;

  std::string_view text(code);
  const Program* program;
  bool fresh = false;
  {
    // Compiling under the lock means two threads that miss on one text still compile it only once.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = programs_.find(std::string(text));
    if (it == programs_.end()) {
      it = programs_.emplace(std::string(text), compile(text)).first;
      fresh = true;
    }
    program = it->second.get();
  }
  // Only the call that compiled a bad text reports it.
  if (fresh && !program->ok && timeline_)
    timeline_->add("calc-error", {tlText("text", program->text), tlText("problem", program->problem)});
  // A text seen here before in the same slot has had its segment looked up already.
  bool constantText = slot.text == code ? slot.constantText : inReadOnlySegment(code);
  slot.text = code;
  slot.program = program;
  slot.constantText = constantText;
  return program;
}

bool CalcEngine::run(const Program& p, double* fResult, int32_t* iResult) {
  double stack[kMaxStack];
  int sp = 0;
  for (const Op& op : p.ops) {
    switch (op.kind) {
      case Op::Push: stack[sp++] = op.constant; break;
      case Op::Read: stack[sp++] = op.conv.apply(op.var->get()); break;
      case Op::Write: op.var->set(op.conv.apply(stack[--sp])); break;
    }
  }
  // A text ending with an empty stack, such as one number written into a local variable, leaves
  // the results as the caller set them.
  if (sp > 0) {
    double top = stack[sp - 1];
    if (fResult) *fResult = top;
    if (iResult) {
      // Truncated toward zero, then clamped: 3.9 gives 3, -3.9 gives -3, 5e9 gives INT32_MAX.
      double t = std::trunc(top);
      *iResult = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
    }
  }
  if (p.writes && recordWrites_ && timeline_) timeline_->add("calc", {tlText("text", p.text)});
  return true;
}

bool CalcEngine::execute(const char* code, double* fResult, int32_t* iResult, const char** sResult) {
  (void)sResult;  // no text results in the language we speak
  if (!code) {
    if (timeline_) timeline_->add("calc-error", {tlText("text", ""), tlText("problem", "null text")});
    return false;
  }
  const Program* p = lookup(code);
  // A text that failed to compile gives false on every call without running.
  if (!p->ok) return false;
  return run(*p, fResult, iResult);
}

bool CalcEngine::check(std::string_view code, std::string* problem) {
  // Not cached, yet like any compile it creates the variables the text names and may log
  // calc-unknown.
  std::unique_ptr<Program> p = compile(code);
  if (!p->ok && problem) *problem = p->problem;
  return p->ok;
}

}  // namespace tvx::host
