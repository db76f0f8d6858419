// The process clock and the virtual-time scheduler behind every sleep, wait and thread.
//
// Virtual time: exactly one managed thread holds "the turn". A thread gives it away only by blocking
// (sleep, wait) or ending; the scheduler then hands it to the first ready thread, or, when none is
// ready, advances the clock to the earliest deadline and wakes that sleeper (ties in the order they
// went to sleep). All of it happens under one mutex, so the interleaving is a pure function of the
// program: the same scenario gives the same timeline bit for bit.
#include "tvx/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tvx/message_pump.h"

namespace tvx::plat {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr uint64_t kNoDeadline = UINT64_MAX;

struct ThreadRec {
  ThreadId id = 0;
  std::string name;
  bool managed = false;
  // 1 while the thread holds the turn. Written under the scheduler's lock; the thread waits on it
  // alone (a futex word, not a condition on the shared lock), so a hand-off wakes exactly the thread
  // that gets the turn and it does not then queue for the lock the giver still holds.
  std::atomic<uint32_t> hasTurn{0};
  bool blocked = false;
  uint64_t deadline = kNoDeadline;
  uint64_t sleepSeq = 0;
  // What a blocked thread waits for.
  Event* const* waitEvents = nullptr;
  size_t waitCount = 0;
  bool waitAll = false;
  uint32_t wakeResult = 0;
  // A sleep in steps (sleepInSteps, sleepUntilMessage): the step, what the scheduler does at the end
  // of one without the thread, and whether a message wakes the thread.
  uint32_t stepMs = 0;
  bool (*stepWithoutThread)() = nullptr;
  bool wakeOnMessage = false;
  std::mutex queueMutex;  // guards messages (posters may be unmanaged threads)
  std::deque<ThreadMessage> messages;
};

struct Scheduler {
  std::mutex m;
  std::condition_variable timeCv;  // real mode event waits; virtual mode unmanaged sleepers
  TimeMode mode = TimeMode::Real;
  SteadyClock::time_point realStart = SteadyClock::now();
  std::atomic<uint64_t> virtualNow{0};
  ThreadId nextId = 1;
  uint64_t nextSeq = 1;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadRec>> threads;
  std::deque<ThreadRec*> ready;
  std::set<std::pair<std::pair<uint64_t, uint64_t>, ThreadRec*>> sleepers;  // ((deadline, seq), rec)
  ThreadRec* current = nullptr;
  int managedCount = 0;
};

Scheduler& sched() {
  static Scheduler* s = new Scheduler;  // never destroyed: detached threads may outlive main's statics
  return *s;
}

thread_local std::shared_ptr<ThreadRec> tlsRec;

// The calling thread's record; unmanaged threads get one (with an id) on first use.
ThreadRec* self(Scheduler& s) {
  if (!tlsRec) {
    auto rec = std::make_shared<ThreadRec>();
    rec->id = s.nextId++;
    s.threads[rec->id] = rec;
    tlsRec = rec;
  }
  return tlsRec.get();
}

bool conditionMet(const ThreadRec& t, uint32_t& result) {
  if (t.waitCount == 0) return false;
  if (t.waitAll) {
    for (size_t i = 0; i < t.waitCount; ++i)
      if (!t.waitEvents[i]->isSet()) return false;
    result = 0;
    return true;
  }
  for (size_t i = 0; i < t.waitCount; ++i) {
    if (t.waitEvents[i]->isSet()) {
      result = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// The turn flag is waited on with the kernel's futex directly: a waiter sleeps at once, without the
// spinning and yielding of a library wait (the turn usually comes back only after other threads'
// whole passes, and every system call is dear on a virtual machine).
uint32_t* futexWord(std::atomic<uint32_t>& flag) { return reinterpret_cast<uint32_t*>(&flag); }

void giveTurn(Scheduler& s, ThreadRec* t) {
  s.current = t;
  t->hasTurn.store(1, std::memory_order_release);
  if (t != tlsRec.get())
    syscall(SYS_futex, futexWord(t->hasTurn), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Waits until the calling managed thread holds the turn.
void awaitTurn(ThreadRec* me) {
  while (me->hasTurn.load(std::memory_order_acquire) == 0)
    syscall(SYS_futex, futexWord(me->hasTurn), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

// Waits, without the scheduler's lock, until the calling managed thread is given the turn.
void waitForTurn(std::unique_lock<std::mutex>& lock, ThreadRec* me) {
  lock.unlock();
  awaitTurn(me);
  lock.lock();
}

bool hasMessage(ThreadRec& t) {
  std::lock_guard<std::mutex> q(t.queueMutex);
  return !t.messages.empty();
}

// A sleeper in steps whose step has ended and was done without it. Only a managed thread giving up
// the turn does steps: an unmanaged signaller wakes the sleeper instead (the same instants either way).
bool stepDoneWithoutThread(ThreadRec& t) {
  if (!t.stepWithoutThread || !tlsRec || !tlsRec->managed) return false;
  if (t.wakeOnMessage && hasMessage(t)) return false;
  return t.stepWithoutThread();
}

// Hands the turn on. Called with the lock held by a thread that is giving it up.
void scheduleNext(Scheduler& s) {
  if (!s.ready.empty()) {
    ThreadRec* t = s.ready.front();
    s.ready.pop_front();
    giveTurn(s, t);
    return;
  }
  while (!s.sleepers.empty()) {
    auto it = s.sleepers.begin();
    ThreadRec* t = it->second;
    s.sleepers.erase(it);
    if (t->deadline > s.virtualNow.load()) s.virtualNow.store(t->deadline);
    if (stepDoneWithoutThread(*t)) {
      // As if it had woken, done its step and gone back to sleep: the same instant and order.
      t->deadline += t->stepMs;
      t->sleepSeq = s.nextSeq++;
      s.sleepers.insert({{t->deadline, t->sleepSeq}, t});
      s.timeCv.notify_all();
      continue;
    }
    t->stepMs = 0;
    t->stepWithoutThread = nullptr;
    t->blocked = false;
    t->wakeResult = kWaitTimeout;
    s.timeCv.notify_all();
    giveTurn(s, t);
    return;
  }
  s.current = nullptr;  // everyone waits forever; an unmanaged thread's signal will resume someone
}

void makeReady(Scheduler& s, ThreadRec* t, uint32_t result) {
  if (t->deadline != kNoDeadline) s.sleepers.erase({{t->deadline, t->sleepSeq}, t});
  t->blocked = false;
  t->wakeResult = result;
  s.ready.push_back(t);
  if (s.current == nullptr) scheduleNext(s);
}

// Blocks the calling managed thread (lock held) until it is given the turn again.
uint32_t blockVirtual(Scheduler& s, std::unique_lock<std::mutex>& lock, ThreadRec* me, uint64_t deadline,
                      Event* const* events, size_t count, bool waitAll) {
  me->blocked = true;
  me->deadline = deadline;
  me->sleepSeq = s.nextSeq++;
  me->waitEvents = events;
  me->waitCount = count;
  me->waitAll = waitAll;
  me->wakeResult = kWaitTimeout;
  if (deadline != kNoDeadline) s.sleepers.insert({{deadline, me->sleepSeq}, me});
  me->hasTurn.store(0);
  scheduleNext(s);
  waitForTurn(lock, me);
  me->waitEvents = nullptr;
  me->waitCount = 0;
  me->deadline = kNoDeadline;
  return me->wakeResult;
}

void wakeSatisfiedWaiters(Scheduler& s) {
  std::vector<ThreadRec*> woken;
  for (auto& [id, rec] : s.threads) {
    uint32_t result;
    if (rec->managed && rec->blocked && conditionMet(*rec, result)) {
      rec->wakeResult = result;
      woken.push_back(rec.get());
    }
  }
  // Deterministic order: by id, not by hash-map order.
  std::sort(woken.begin(), woken.end(), [](ThreadRec* a, ThreadRec* b) { return a->id < b->id; });
  for (ThreadRec* t : woken) makeReady(s, t, t->wakeResult);
}

uint64_t addMs(uint64_t now, uint32_t ms) { return ms == kInfinite ? kNoDeadline : now + ms; }

}  // namespace

void setTimeMode(TimeMode mode) {
  Scheduler& s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  s.mode = mode;
  s.realStart = SteadyClock::now();
  s.virtualNow.store(0);
  s.ready.clear();
  s.sleepers.clear();
  // Forget every other thread; the caller becomes the one managed thread, holding the turn.
  ThreadRec* me = self(s);
  for (auto it = s.threads.begin(); it != s.threads.end();) {
    if (it->second.get() != me) {
      it->second->managed = false;
      it = s.threads.erase(it);
    } else {
      ++it;
    }
  }
  me->managed = true;
  me->hasTurn.store(1);
  me->blocked = false;
  {
    std::lock_guard<std::mutex> q(me->queueMutex);
    me->messages.clear();
  }
  s.current = me;
  s.managedCount = 1;
}

TimeMode timeMode() { return sched().mode; }

uint64_t nowMs() {
  Scheduler& s = sched();
  if (s.mode == TimeMode::Virtual) return s.virtualNow.load();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - s.realStart).count());
}

double nowSeconds() { return static_cast<double>(nowMs()) / 1000.0; }

uint32_t tick18() { return static_cast<uint32_t>(nowMs() * 65536ull / 3600000ull); }

void sleepMs(uint32_t ms) {
  Scheduler& s = sched();
  if (s.mode == TimeMode::Real) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::unique_lock<std::mutex> lock(s.m);
  ThreadRec* me = self(s);
  uint64_t deadline = addMs(s.virtualNow.load(), ms);
  if (!me->managed) {
    s.timeCv.wait(lock, [&] { return s.virtualNow.load() >= deadline; });
    return;
  }
  if (ms == 0) {
    me->hasTurn.store(0);
    s.ready.push_back(me);
    scheduleNext(s);
    waitForTurn(lock, me);
    return;
  }
  blockVirtual(s, lock, me, deadline, nullptr, 0, false);
}

namespace {

void sleepInStepsOf(uint32_t stepMs, bool (*stepWithoutThread)(), bool wakeOnMessage) {
  Scheduler& s = sched();
  std::unique_lock<std::mutex> lock(s.m);
  ThreadRec* me = self(s);
  if (s.mode == TimeMode::Virtual && me->managed && stepMs > 0 && stepMs != kInfinite) {
    me->stepMs = stepMs;
    me->stepWithoutThread = stepWithoutThread;
    me->wakeOnMessage = wakeOnMessage;
    blockVirtual(s, lock, me, s.virtualNow.load() + stepMs, nullptr, 0, false);
    return;
  }
  lock.unlock();
  do {
    sleepMs(stepMs);
  } while (!(wakeOnMessage && hasMessage(*me)) && stepWithoutThread());
}

}  // namespace

void sleepInSteps(uint32_t stepMs, bool (*stepWithoutThread)()) {
  sleepInStepsOf(stepMs, stepWithoutThread, false);
}

void sleepUntilMessage(uint32_t stepMs, bool (*keepWaiting)()) { sleepInStepsOf(stepMs, keepWaiting, true); }

void yieldNow() {
  if (timeMode() == TimeMode::Virtual)
    sleepMs(0);
  else
    std::this_thread::yield();
}

Event::Event() = default;
Event::~Event() = default;

void Event::set() {
  Scheduler& s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  signalled_.store(true);
  if (s.mode == TimeMode::Virtual) wakeSatisfiedWaiters(s);
  s.timeCv.notify_all();
}

void Event::reset() {
  Scheduler& s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  signalled_.store(false);
}

bool Event::isSet() const { return signalled_.load(); }

uint32_t waitForEvents(Event* const* events, size_t count, bool waitAll, uint32_t timeoutMs) {
  Scheduler& s = sched();
  std::unique_lock<std::mutex> lock(s.m);
  ThreadRec* me = self(s);
  me->waitEvents = events;
  me->waitCount = count;
  me->waitAll = waitAll;
  uint32_t result = 0;
  if (conditionMet(*me, result)) {
    me->waitCount = 0;
    return result;
  }
  if (timeoutMs == 0) {
    me->waitCount = 0;
    return kWaitTimeout;
  }
  if (s.mode == TimeMode::Virtual && me->managed)
    return blockVirtual(s, lock, me, addMs(s.virtualNow.load(), timeoutMs), events, count, waitAll);

  // Real time, or an unmanaged thread in virtual time: wait on the shared condition.
  auto met = [&] { return conditionMet(*me, result); };
  bool ok;
  if (s.mode == TimeMode::Virtual) {
    uint64_t deadline = addMs(s.virtualNow.load(), timeoutMs);
    s.timeCv.wait(lock, [&] { return met() || s.virtualNow.load() >= deadline; });
    ok = met();
  } else if (timeoutMs == kInfinite) {
    s.timeCv.wait(lock, met);
    ok = true;
  } else {
    ok = s.timeCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), met);
  }
  me->waitCount = 0;
  return ok ? result : kWaitTimeout;
}

uint32_t waitForEvent(Event& event, uint32_t timeoutMs) {
  Event* one[1] = {&event};
  return waitForEvents(one, 1, false, timeoutMs);
}

void CriticalSection::enter() {
  while (locked_.exchange(true, std::memory_order_acquire)) {
    // Only possible when a holder blocked with it held (a bug) or in real time.
    if (timeMode() == TimeMode::Virtual)
      sleepMs(0);
    else
      std::this_thread::yield();
  }
}

void CriticalSection::leave() { locked_.store(false, std::memory_order_release); }

ThreadId startThread(std::function<void()> body, const char* name) {
  Scheduler& s = sched();
  auto rec = std::make_shared<ThreadRec>();
  ThreadId id;
  {
    std::lock_guard<std::mutex> lock(s.m);
    id = rec->id = s.nextId++;
    rec->name = name ? name : "";
    rec->managed = true;
    s.threads[id] = rec;
    ++s.managedCount;
  }
  std::thread([rec, body = std::move(body)]() mutable {
    Scheduler& s = sched();
    tlsRec = rec;
    if (s.mode == TimeMode::Virtual) {
      awaitTurn(rec.get());
    }
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "thread %s ended by an exception: %s\n", rec->name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "thread %s ended by an exception\n", rec->name.c_str());
    }
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.threads.find(rec->id);
    if (it != s.threads.end() && it->second == rec) {
      s.threads.erase(it);
      --s.managedCount;
      if (s.mode == TimeMode::Virtual && s.current == rec.get()) {
        rec->hasTurn.store(0);
        scheduleNext(s);
      }
    }
    tlsRec.reset();
  }).detach();

  if (s.mode == TimeMode::Virtual) {
    // Run the new thread first, then come back.
    std::unique_lock<std::mutex> lock(s.m);
    ThreadRec* me = self(s);
    if (me->managed && s.current == me) {
      me->hasTurn.store(0);
      s.ready.push_front(me);
      s.ready.push_front(rec.get());
      scheduleNext(s);
      waitForTurn(lock, me);
    } else {
      s.ready.push_back(rec.get());
      if (s.current == nullptr) scheduleNext(s);
    }
  }
  return id;
}

ThreadId currentThreadId() {
  Scheduler& s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  return self(s)->id;
}

int managedThreadCount() {
  Scheduler& s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  return s.managedCount;
}

bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Scheduler& s = sched();
  std::shared_ptr<ThreadRec> rec;
  {
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.threads.find(thread);
    if (it == s.threads.end()) return false;
    rec = it->second;
  }
  std::lock_guard<std::mutex> q(rec->queueMutex);
  rec->messages.push_back({message, wParam, lParam});
  return true;
}

bool peekThreadMessage(ThreadMessage& out) {
  Scheduler& s = sched();
  ThreadRec* me;
  {
    std::lock_guard<std::mutex> lock(s.m);
    me = self(s);
  }
  std::lock_guard<std::mutex> q(me->queueMutex);
  if (me->messages.empty()) return false;
  out = me->messages.front();
  me->messages.pop_front();
  return true;
}

// ---- window messages ----
namespace {
struct WindowRec {
  ThreadId owner;
  WindowProc proc;
};
struct PostedWindowMessage {
  WindowId window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
struct Windows {
  std::mutex m;
  std::condition_variable posted;  // a message was queued
  WindowId nextId = 1;
  std::map<WindowId, WindowRec> windows;
  std::deque<PostedWindowMessage> queue;
};
Windows& windows() {
  static Windows* w = new Windows;
  return *w;
}
}  // namespace

WindowId registerWindow(WindowProc proc) {
  ThreadId owner = currentThreadId();
  Windows& w = windows();
  std::lock_guard<std::mutex> lock(w.m);
  WindowId id = w.nextId++;
  w.windows[id] = {owner, std::move(proc)};
  return id;
}

void unregisterWindow(WindowId window) {
  Windows& w = windows();
  std::lock_guard<std::mutex> lock(w.m);
  w.windows.erase(window);
  for (auto it = w.queue.begin(); it != w.queue.end();)
    it = it->window == window ? w.queue.erase(it) : it + 1;
}

bool postWindowMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Windows& w = windows();
  std::lock_guard<std::mutex> lock(w.m);
  if (!w.windows.count(window)) return false;
  w.queue.push_back({window, message, wParam, lParam});
  w.posted.notify_all();
  return true;
}

void sleepDispatchingMessages(uint32_t ms) {
  if (sched().mode != TimeMode::Real) {
    sleepMs(ms);
    return;
  }
  ThreadId me = currentThreadId();
  Windows& w = windows();
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  auto mine = [&] {
    for (const PostedWindowMessage& m : w.queue) {
      auto win = w.windows.find(m.window);
      if (win != w.windows.end() && win->second.owner == me) return true;
    }
    return false;
  };
  for (;;) {
    dispatchWindowMessages();
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.posted.wait_until(lock, deadline, mine)) return;
  }
}

int dispatchWindowMessages() {
  ThreadId me = currentThreadId();
  Windows& w = windows();
  int ran = 0;
  for (;;) {
    WindowProc proc;
    PostedWindowMessage msg{};
    {
      std::lock_guard<std::mutex> lock(w.m);
      auto it = w.queue.begin();
      for (; it != w.queue.end(); ++it) {
        auto win = w.windows.find(it->window);
        if (win != w.windows.end() && win->second.owner == me) break;
      }
      if (it == w.queue.end()) return ran;
      msg = *it;
      proc = w.windows[it->window].proc;
      w.queue.erase(it);
    }
    proc(msg.message, msg.wParam, msg.lParam);  // outside the lock: the proc may post again
    ++ran;
  }
}

}  // namespace tvx::plat
