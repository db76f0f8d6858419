// The cockpit voice recorder log: what the captain and the first officer said, with simulator time.
#pragma once

#include <cstddef>
#include <string>

namespace tvx::crew {

constexpr int kSpeakerCaptain = 1;
constexpr int kSpeakerFirstOfficer = 0;
constexpr size_t kCvrLineSize = 260;

void cvrLogCaptain(const char* phrase);
void cvrLogFirstOfficer(const char* phrase);
// Appends one entry (speaker 1 the captain, anything else the first officer). A file that cannot be
// opened is skipped; the folders are never created.
void cvrLog(int speaker, const char* text);

// The line for an entry at the given clock: "Sim Clock (HH:MM:SS) - Captain: text\r\n", cut so that
// it fits the 260-byte line buffer with its terminator. Returns the line's length.
size_t formatCvrLine(char (&line)[kCvrLineSize], int hour, int minute, int second, int speaker,
                     const char* text);

std::string cvrLogPath();
void deleteCvrLog();

}  // namespace tvx::crew
