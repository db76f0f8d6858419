// The one clock of the whole process, and everything that waits on it.
//
// Every sleep, wait, tick and time read of the crew, the ground crew, the audio engine and the host
// goes through here. The clock runs in one of two modes, chosen once before any thread starts:
//
//  - Real: wall-clock time; sleeps and waits block for real.
//  - Virtual: a deterministic discrete-event scheduler. Threads started through startThread() (and
//    the thread that called setTimeMode) are "managed": exactly one of them runs at a time. A managed
//    thread gives the turn away only when it sleeps, waits, or ends. When every managed thread is
//    blocked, the clock jumps to the earliest deadline and wakes that thread. Ties are broken by the
//    order in which the threads went to sleep, so the same program gives the same interleaving, bit
//    for bit, and a whole flight runs as fast as the CPU allows.
//
// Unmanaged threads (an audio mixer, a microphone reader) may use Events and post messages; they
// never block the scheduler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvx::plat {

enum class TimeMode { Real, Virtual };

// Chooses the mode and adopts the calling thread as the first managed thread (the simulator thread).
// Call once, before any other function here. Calling it again resets the clock to 0 (tests do this
// between cases; no managed thread but the caller may be alive then).
void setTimeMode(TimeMode mode);
TimeMode timeMode();

// Milliseconds since setTimeMode.
uint64_t nowMs();
double nowSeconds();

// The simulator's 18.2 Hz tick counter derived from the clock (65536 ticks an hour).
uint32_t tick18();

void sleepMs(uint32_t ms);
// Sleeps in steps of stepMs until a step ends with a message in the calling thread's queue or with
// keepWaiting() false: the same instants as `do sleepMs(stepMs); while (no message && keepWaiting());`.
// In virtual time the scheduler makes the test itself at the end of each step, so the steps that
// change nothing cost no thread switch; keepWaiting then runs on whichever thread gives up the turn,
// under the scheduler's lock: it must only read (relaxed atomics), never block or call in here.
void sleepUntilMessage(uint32_t stepMs, bool (*keepWaiting)());
// Sleeps in steps of stepMs until a step ends with stepWithoutThread() false: the same instants as
// `do sleepMs(stepMs); while (stepWithoutThread());`. stepWithoutThread does a step's work when that
// needs nothing of the sleeping thread (often there is nothing to do) and returns true; false wakes
// the thread to do the step itself. In virtual time the scheduler calls it at the end of each step, so
// such steps cost no thread switch; it then runs on the managed thread that gives up the turn, under
// the scheduler's lock: it may read shared state (relaxed atomics) and write the trace, but must not
// block, call in here or keep thread-local state.
void sleepInSteps(uint32_t stepMs, bool (*stepWithoutThread)());
// Lets other managed threads that are ready at the same instant run first (virtual); no-op in real
// time beyond std::this_thread::yield.
void yieldNow();

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 0x102;  // same value as WAIT_TIMEOUT
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Manual-reset event. Signalling releases every waiter; it stays set until reset().
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void set();
  void reset();
  bool isSet() const;

 private:
  friend uint32_t waitForEvents(Event* const* events, size_t count, bool waitAll, uint32_t timeoutMs);
  std::atomic<bool> signalled_{false};
};

// Waits for one (waitAll false: returns its index) or all (returns 0) of the events, or the time-out
// (kWaitTimeout). count 0 just sleeps for the time-out and returns kWaitTimeout.
uint32_t waitForEvents(Event* const* events, size_t count, bool waitAll, uint32_t timeoutMs);
uint32_t waitForEvent(Event& event, uint32_t timeoutMs);

// A critical section. Never hold one while sleeping or waiting: in virtual time the holder would keep
// the lock while another managed thread runs.
class CriticalSection {
 public:
  void enter();
  void leave();

 private:
  std::atomic<bool> locked_{false};
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionLock() { cs_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

using ThreadId = uint32_t;

// Starts a managed thread; returns its id (never 0). The thread is detached: it signals whatever it
// needs to before it returns. The virtual scheduler runs the new thread before the starter goes on.
ThreadId startThread(std::function<void()> body, const char* name = "");
ThreadId currentThreadId();
// Number of managed threads alive (the adopting thread included).
int managedThreadCount();

// Thread message queues (PostThreadMessage / PeekMessage with remove). Every managed thread has one;
// posting to an unknown or ended thread fails and returns false.
struct ThreadMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};
bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool peekThreadMessage(ThreadMessage& out);  // the calling thread's queue, removes what it returns

// "Window" messages: a handler owned by the thread that registered it. Posting may come from any
// thread (managed or not); the owner runs dispatchWindowMessages() from its loop, like a message pump.
using WindowId = uint32_t;
using WindowProc = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
WindowId registerWindow(WindowProc proc);
void unregisterWindow(WindowId window);
bool postWindowMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs, on the calling thread, every pending message for windows it owns; returns how many ran.
int dispatchWindowMessages();

}  // namespace tvx::plat
