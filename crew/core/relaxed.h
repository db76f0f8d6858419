// Word-sized shared fields. The crew's threads share CrewState without a lock and rely on each field
// being written whole; std::atomic with relaxed ordering gives exactly that (a plain mov on x86) and
// keeps ThreadSanitizer quiet, where a plain data race would be undefined behaviour in C++.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

namespace tvx::crew {

template <class T>
class Relaxed {
 public:
  constexpr Relaxed() noexcept : v_(T{}) {}
  constexpr Relaxed(T x) noexcept : v_(x) {}  // NOLINT: implicit on purpose, reads like a plain field
  Relaxed(const Relaxed& o) noexcept : v_(o.load()) {}
  Relaxed& operator=(const Relaxed& o) noexcept {
    store(o.load());
    return *this;
  }
  Relaxed& operator=(T x) noexcept {
    store(x);
    return *this;
  }
  T load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(T x) noexcept { v_.store(x, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }  // NOLINT

  // Read-modify-write as two word accesses, like the plain field it stands for.
  Relaxed& operator+=(T d) noexcept {
    store(static_cast<T>(load() + d));
    return *this;
  }
  Relaxed& operator-=(T d) noexcept {
    store(static_cast<T>(load() - d));
    return *this;
  }
  T operator++() noexcept { return *this += T(1), load(); }
  T operator--() noexcept { return *this -= T(1), load(); }
  T operator++(int) noexcept {
    T old = load();
    store(static_cast<T>(old + 1));
    return old;
  }
  T operator--(int) noexcept {
    T old = load();
    store(static_cast<T>(old - 1));
    return old;
  }

 private:
  std::atomic<T> v_;
};

// A short text shared between threads (the on-screen line, the voice-set prefix). Copies in and out
// under a tiny spin lock: the text is never torn, and nothing allocates.
template <size_t N>
class SharedText {
 public:
  constexpr SharedText() noexcept = default;
  SharedText(const SharedText& o) noexcept { o.copyTo(buf_, N), dummy(); }
  SharedText& operator=(const SharedText& o) noexcept {
    char tmp[N];
    o.copyTo(tmp, N);
    set(tmp);
    return *this;
  }
  static constexpr size_t capacity() { return N; }

  void set(const char* text) noexcept {
    Guard g(lock_);
    copyIn(text);
  }
  // Replaces the text with a + b (used for "Captain: " + phrase and the like).
  void set(const char* a, const char* b) noexcept {
    Guard g(lock_);
    copyIn(a);
    size_t n = std::strlen(buf_);
    size_t i = 0;
    while (b && b[i] && n + 1 < N) buf_[n++] = b[i++];
    buf_[n] = '\0';
  }
  void clear() noexcept {
    Guard g(lock_);
    buf_[0] = '\0';
  }
  bool empty() const noexcept {
    Guard g(lock_);
    return buf_[0] == '\0';
  }
  // Copies into out (always terminated); returns the length copied.
  size_t copyTo(char* out, size_t outSize) const noexcept {
    Guard g(lock_);
    size_t n = 0;
    while (buf_[n] && n + 1 < outSize) {
      out[n] = buf_[n];
      ++n;
    }
    if (outSize) out[n] = '\0';
    return n;
  }
  bool equals(const char* text) const noexcept {
    Guard g(lock_);
    return std::strcmp(buf_, text ? text : "") == 0;
  }

 private:
  struct Guard {
    explicit Guard(std::atomic_flag& f) : f_(f) {
      while (f_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Guard() { f_.clear(std::memory_order_release); }
    std::atomic_flag& f_;
  };
  void dummy() noexcept {}
  void copyIn(const char* text) noexcept {
    size_t n = 0;
    while (text && text[n] && n + 1 < N) {
      buf_[n] = text[n];
      ++n;
    }
    buf_[n] = '\0';
  }
  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  char buf_[N] = {};
};

}  // namespace tvx::crew
