/*
 * Drains the recognition context's queued events one at a time and handles only recognitions. Each
 * recognition's text, or a "<Unrecognized>" copy when there is none, is lower-cased into a narrow
 * buffer, traced and handed to every consumer in gConsumers in list order. The consumer list
 * starts as the crew's four and can be swapped through setPhraseConsumers.
 */
#include "crew/speech/recognition_events.h"

#include <algorithm>
#include <cstring>

#include "crew/commands/interpreter.h"
#include "crew/commands/numeric_commands.h"
#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/cvr/cvr_log.h"
#include "speech/engine.h"
#include "tvx/clock.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace tvx::crew {
namespace {

// Set as the last error when even the fallback text cannot be allocated; that event then reaches
// no consumer.
constexpr uint32_t kErrorOutOfMemory = 14;
constexpr char16_t kUnrecognized[] = u"<Unrecognized>";

constexpr PhraseConsumer kCrewConsumers[] = {cvrLogCaptain, showCaptainLine, interpretCommand,
                                             postNumericCommand};
std::span<const PhraseConsumer> gConsumers = kCrewConsumers;

// sizeof counts the terminator, so the copy is complete; it comes from task memory so the loop can
// free it with taskMemFree just like engine text. Returns null when allocation fails.
char16_t* copyOfUnrecognized() {
  auto* text = static_cast<char16_t*>(speech::taskMemAlloc(sizeof kUnrecognized));
  if (text) std::memcpy(text, kUnrecognized, sizeof kUnrecognized);
  return text;
}

}  // namespace

void setPhraseConsumers(std::span<const PhraseConsumer> list) {
  gConsumers = list.empty() ? std::span<const PhraseConsumer>(kCrewConsumers) : list;
}

void showCaptainLine(const char* phrase) { postSimText("Captain: ", phrase); }

void lowerToNarrow(const char16_t* wide, char* out, size_t outSize) {
  if (outSize == 0) return;
  size_t n = 0;
  // The n + 1 < outSize bound keeps a slot for the terminator: "Flaps" into 4 bytes gives "fla". A
  // null wide yields "".
  for (; wide && wide[n] && n + 1 < outSize; ++n) {
    char16_t c = wide[n];
    // 0xD7 lies inside the Latin-1 capital range but has no lower-case partner 32 above.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
    out[n] = c < 0x100 ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
}

void onRecognition(uintptr_t, intptr_t) {
  speech::RecoContext* context = recognitionContext();
  if (!context) return;
  speech::RecoEvent event;
  for (;;) {
    // The previous event's data goes before the next fetch.
    speech::clearEvent(event);
    if (context->getEvents(1, &event, nullptr) != speech::kOk) break;
    if (event.eventId != speech::kEventRecognition) continue;

    char phrase[kPhraseBufferSize];
    std::memset(phrase, 0, sizeof phrase);
    char16_t* wide = nullptr;
    auto* result = event.paramType == speech::EventParam::Object
                       ? static_cast<speech::RecoResult*>(event.lParam)
                       : nullptr;
    if (!result || speech::failed(result->getText(&wide)) || !wide) {
      wide = copyOfUnrecognized();
      if (!wide) {
        plat::setLastError(kErrorOutOfMemory);
        continue;
      }
    }
    lowerToNarrow(wide, phrase, sizeof phrase);
    // Heard from audio: when the speech ended and how long the crew took to react to it.
    speech::RecoResultTimes times;
    if (result && speech::succeeded(result->getResultTimes(&times)) && times.acoustic) {
      uint64_t now = plat::nowMs();
      plat::trace("heard", {{"phrase", phrase},
                            plat::traceNumber("speech_end", static_cast<double>(times.speechEndMs) / 1000.0),
                            plat::traceInt("latency_ms",
                                           static_cast<long long>(now - std::min(now, times.speechEndMs)))});
    } else {
      plat::trace("heard", {{"phrase", phrase}});
    }
    for (PhraseConsumer consume : gConsumers) consume(phrase);
    // Freed only after every consumer has run, since each reads phrase, not wide.
    speech::taskMemFree(wide);
  }
  // Releases the data of the event whose fetch ended the loop.
  speech::clearEvent(event);
}

}  // namespace tvx::crew
