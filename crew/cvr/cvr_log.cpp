/*
 * Formats and appends cockpit voice recorder entries to a log file under the application data
 * folder. cvrLog opens the file for appending on each call and reads the simulator clock from
 * module variables 3 to 5 through sim::lookupToken. It builds the line with formatCvrLine, writes
 * it and closes the file again, so no handle is kept between entries. formatCvrLine fills the
 * fixed 260-byte buffer only through put and a bounded copy, so a long phrase is cut rather than
 * overrunning. deleteCvrLog removes the file.
 */
#include "crew/cvr/cvr_log.h"

#include <cstdio>
#include <cstring>

#include "crew/core/sim.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

constexpr const char* kLogFile = "\\Tarvex2010\\Versions\\Zorazivod\\CVR\\TarvexCVR.log";

// The simulator's local clock: module variables 3, 4 and 5.
constexpr int32_t kClockHourVar = 3;
constexpr int32_t kClockMinuteVar = 4;
constexpr int32_t kClockSecondVar = 5;

// Appends text to line at n, keeping room for the terminator.
void put(char (&line)[kCvrLineSize], size_t& n, const char* text) {
  while (*text && n + 1 < kCvrLineSize) line[n++] = *text++;
  // Writing the terminator even when nothing was copied keeps line a valid C string after every
  // call.
  line[n] = '\0';
}

void putTwoDigits(char (&line)[kCvrLineSize], size_t& n, int value) {
  char digits[16];
  // Only 0 to 9 get a leading zero (7 gives "07", 12 gives "12"); a negative value such as -3 is
  // written as "-3".
  std::snprintf(digits, sizeof digits, value < 10 && value >= 0 ? "0%d" : "%d", value);
  put(line, n, digits);
}

}  // namespace

std::string cvrLogPath() { return plat::appDataFolder() + plat::nativePath(kLogFile); }

void deleteCvrLog() { std::remove(cvrLogPath().c_str()); }

size_t formatCvrLine(char (&line)[kCvrLineSize], int hour, int minute, int second, int speaker,
                     const char* text) {
  size_t n = 0;
  line[0] = '\0';
  put(line, n, "Sim Clock (");
  putTwoDigits(line, n, hour);
  put(line, n, ":");
  putTwoDigits(line, n, minute);
  put(line, n, ":");
  putTwoDigits(line, n, second);
  put(line, n, ") - ");
  put(line, n, speaker == kSpeakerCaptain ? "Captain: " : "First Officer: ");
  // The text is cut where the line end would no longer fit.
  const char* t = text ? text : "";
  while (*t && n + 3 < kCvrLineSize) line[n++] = *t++;
  line[n] = '\0';
  // The text loop above stops at n 257, leaving room for "\r\n" (n 258 and 259) and the terminator
  // at index 259, so the line end is never cut.
  put(line, n, "\r\n");
  return n;
}

void cvrLog(int speaker, const char* text) {
  // Binary append mode writes the "\r\n" exactly as formatted, with no newline translation.
  FILE* f = std::fopen(cvrLogPath().c_str(), "ab");
  // An entry whose file cannot be opened is dropped without any report to the caller.
  if (!f) return;
  char line[kCvrLineSize];
  size_t n = formatCvrLine(line, static_cast<int>(sim::lookupToken(kClockHourVar)),
                           static_cast<int>(sim::lookupToken(kClockMinuteVar)),
                           static_cast<int>(sim::lookupToken(kClockSecondVar)), speaker, text);
  std::fwrite(line, 1, n, f);
  std::fclose(f);
}

void cvrLogCaptain(const char* phrase) { cvrLog(kSpeakerCaptain, phrase); }
void cvrLogFirstOfficer(const char* phrase) { cvrLog(kSpeakerFirstOfficer, phrase); }

}  // namespace tvx::crew
