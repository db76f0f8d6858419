// The flight report: reading timeline lines, what the summary makes of a small flight, and the page.
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/flight-report/flight_summary.h"
#include "tools/flight-report/html_report.h"
#include "tools/flight-report/timeline_reader.h"

namespace {

using namespace tvx::report;

// The first line covers an exponent, a null, a true and missing keys; the second covers JSON
// escapes, which come back as UTF-8 bytes.
TEST(TimelineReader, ReadsTheHostsLines) {
  Event e;
  std::string error;
  // On failure parseEventLine returns false and fills error, which the streamed message shows.
  ASSERT_TRUE(parseEventLine(
      R"({"t":12.345,"kind":"cue","stream":3,"cue":"us_v_one_rotate","angle":-4.5e1,"x":null,"ok":true})", &e,
      &error))
      << error;
  EXPECT_DOUBLE_EQ(e.t, 12.345);
  EXPECT_EQ(e.kind, "cue");
  EXPECT_EQ(e.text("cue"), "us_v_one_rotate");
  // Every value reads back as a double, an integral one like stream included, hence DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(e.number("stream"), 3);
  EXPECT_DOUBLE_EQ(e.number("angle"), -45);
  // A null value counts as absent, so the given default of 7 comes back.
  EXPECT_DOUBLE_EQ(e.number("x", 7), 7);  // null
  // JSON true reads as the number 1.
  EXPECT_DOUBLE_EQ(e.number("ok"), 1);
  // An absent key gives the default passed in for a number and empty text for text.
  EXPECT_DOUBLE_EQ(e.number("missing", -1), -1);
  EXPECT_EQ(e.text("missing"), "");

  ASSERT_TRUE(
      parseEventLine(R"({"t":0,"kind":"say","phrase":"a \"b\" \\ \u00e9\ud83d\ude00\n"})", &e, &error));
  EXPECT_EQ(e.text("phrase"), "a \"b\" \\ \xc3\xa9\xf0\x9f\x98\x80\n");
}

TEST(TimelineReader, RefusesWhatIsNotAnEventAndNamesTheLine) {
  // Our own words for what is not an event; the JSON library's for what is not JSON (the column and
  // the fault).
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"[1,2]", "not a JSON object"},
      {R"({"t":1,"kind":"x","a":{"b":1}})", "not a flat JSON object"},
      {R"({"kind":"x"})", "no \"t\""},
      {R"({"t":1})", "no \"kind\""},
      {R"({"t":"1","kind":"x"})", "\"t\" is not a number"},
      {R"({"t":1e999,"kind":"x"})", "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
      {R"({"t":1,"kind":2})", "\"kind\" is not a text"},
      {R"({"t":1,"kind":"x","a":1x})",
       "column 24: syntax error while parsing object - invalid literal; last read: '1x'"},
      {R"({"t":1,"kind":"x","a":"b)",
       "column 25: syntax error while parsing value - invalid string: missing closing quote"},
      {R"({"t":1,"kind":"x","a":"\q"})",
       "column 25: syntax error while parsing value - invalid string: forbidden character after backslash"},
      {R"({"t":1,"kind":"x"} trailing)", "column 22: syntax error while parsing value - invalid literal"},
      {R"({"t":1 "kind":"x"})",
       "column 13: syntax error while parsing object - unexpected string literal; expected '}'"},
  };
  // Only the start of each error is compared, so the message may carry more detail after the
  // expected words.
  for (const Case& c : cases) {
    Event e;
    std::string error;
    EXPECT_FALSE(parseEventLine(c.line, &e, &error)) << c.line;
    // If the error is shorter than the expected words, substr returns the whole error and the
    // comparison fails.
    EXPECT_EQ(error.substr(0, std::strlen(c.why)), c.why) << c.line;
  }
  std::istringstream in("{\"t\":0,\"kind\":\"sim\"}\n\n{\"t\":1,\"kind\":\"sim\"}\nnot json\n");
  std::vector<Event> events;
  std::string error;
  EXPECT_FALSE(readTimeline(in, &events, &error));
  // rfind with position 0 tests that the error starts with these words.
  EXPECT_EQ(error.rfind("line 4: column 2: syntax error", 0), 0u) << error;
  // The events read before the bad line stay in the vector; the blank line adds none, so there are
  // two.
  EXPECT_EQ(events.size(), 2u);
}

TEST(FlightSummary, CuesAreNamedAndSortedIntoTheirKinds) {
  // A leading "us" is cut off, a literal without it is left alone, and the bare "us" leaves empty
  // text.
  EXPECT_EQ(cueLiteral("us_v_one_rotate"), "_v_one_rotate");
  EXPECT_EQ(cueLiteral("_v_one_rotate"), "_v_one_rotate");
  EXPECT_EQ(cueLiteral("oxygen_test"), "oxygen_test");
  EXPECT_EQ(cueLiteral("us"), "");
  // phase is the numeric phase value; the two "_lights" rows show the same literal sorted
  // differently by phase, Callout in 12 and Crew in 3.
  struct Case {
    const char* literal;
    int phase;
    CueClass cls;
    const char* label;
  } cases[] = {
      {"_v_one_rotate", 6, CueClass::Callout, "V1, rotate"},
      {"_plus_10", 12, CueClass::Callout, "+10"},
      {"_lights", 12, CueClass::Callout, "Lights"},
      {"_lights", 3, CueClass::Crew, "Lights"},  // the stall warning test's call
      {"_captain,_check_the_taxi_speed", 15, CueClass::Warning, "Check the taxi speed"},
      {"_captain,_i_am_back,_everything_looks_good", 0, CueClass::Crew, "I am back, everything looks good"},
      {"_before_start_check_complete", 1, CueClass::Checklist, "Before start check complete"},
      {"_safety_demo", 2, CueClass::Announcement, "Safety demo"},
      {"_here_drinks", 10, CueClass::Cabin, "Drinks"},
      {"_gear_pins", 1, CueClass::Crew, "Gear pins"},
  };
  // The labels show a leading "_captain," dropped, underscores turned to spaces, a capital first
  // letter and "_v_one" written as "V1".
  for (const Case& c : cases) {
    EXPECT_EQ(classifyCue(c.literal, c.phase), c.cls) << c.literal;
    EXPECT_EQ(cueLabel(c.literal), c.label) << c.literal;
  }
  // A pair with no checklist, as 6 and 7, gives empty text.
  EXPECT_EQ(checklistFor(11, 12), "Landing check");
  EXPECT_EQ(checklistFor(99, 11), "Go-around and missed approach check");
  EXPECT_EQ(checklistFor(6, 7), "");
  // 3723.4 s is 1 h 2 min 3.4 s; the fraction is dropped, giving "01:02:03".
  EXPECT_EQ(clockText(3723.4), "01:02:03");
}

// Reads the text as a timeline and returns what it read, marking the test failed on a bad line.
std::vector<Event> events(const std::string& jsonl) {
  std::istringstream in(jsonl);
  std::vector<Event> out;
  std::string error;
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
  EXPECT_TRUE(readTimeline(in, &out, &error)) << error;
  return out;
}

// One leg, three samples with a single change from on ground to airborne, a phrase heard, one not
// understood, and two phase changes.
const char kShortFlight[] =
    R"({"t":0,"kind":"set","name":"dep_apt","value":"KBOS"}
{"t":0,"kind":"set","name":"arr_apt","value":"KJFK"}
{"t":0,"kind":"sim","state":"start"}
{"t":1,"kind":"sample","altitude_ft":20,"ias_kt":0,"on_ground":1,"lat":42.36,"lon":-71.01}
{"t":2,"kind":"say","phrase":"turn check"}
{"t":2,"kind":"heard","phrase":"turn check"}
{"t":3,"kind":"cue","cue":"us_set,_turn_check_complete","stream":3}
{"t":3,"kind":"phase","phase":"BEFORE START","value":1}
{"t":4,"kind":"aircraft","what":"engine 2","state":"running","n1":70}
{"t":4.5,"kind":"voice-adapted","commands":20}
{"t":5,"kind":"phase","phase":"TAKEOFF ROLL","value":6}
{"t":6,"kind":"cue","cue":"us_v_one_rotate","stream":3}
{"t":6,"kind":"sample","altitude_ft":20,"ias_kt":110,"on_ground":1,"lat":42.36,"lon":-71.02}
{"t":7,"kind":"sample","altitude_ft":400,"ias_kt":130,"on_ground":0,"lat":42.35,"lon":-71.03}
{"t":8,"kind":"cue","cue":"us_captain,_we_are_above_the_max_gear_retraction_speed","stream":3}
{"t":8,"kind":"not-heard","phrase":"gear up <now>","why":"not a path through the grammar"}
{"t":9,"kind":"sim","state":"end"}
)";

TEST(FlightSummary, AShortFlight) {
  Flight f = summarise(events(kShortFlight));
  // end is the time of the last event, the sim end at 9.
  EXPECT_EQ(f.end, 9);
  ASSERT_EQ(f.legs.size(), 1u);
  EXPECT_EQ(f.legs[0].first, "KBOS");
  EXPECT_EQ(f.legs[0].second, "KJFK");
  // The phase before any phase event ends at 3, when BEFORE START begins, and the last phase runs
  // to the flight's end at 9.
  ASSERT_EQ(f.phases.size(), 3u);  // the TURN the crew starts in, then the two changes
  EXPECT_EQ(f.phases[0].name, "TURN");
  EXPECT_EQ(f.phases[0].end, 3);
  EXPECT_EQ(f.phases[2].end, 9);
  // The cue "us_set,_turn_check_complete" at 3 is what marks the Turn check complete.
  EXPECT_EQ(f.checklistsCompleted, std::vector<std::string>{"Turn check"});
  EXPECT_EQ(f.samples.size(), 3u);
  // on_ground drops from 1 to 0 once, between the samples at 6 and 7.
  EXPECT_EQ(f.takeoffs, 1);
  // One aircraft event reports an engine running.
  EXPECT_EQ(f.enginesStarted, 1);
  // The heard line joins the phrase said before it rather than adding one; the not-heard line at 8
  // is the second phrase.
  ASSERT_EQ(f.phrases.size(), 2u);
  EXPECT_FALSE(f.phrases[1].heard);
  std::vector<std::string> whats;
  for (const Milestone& m : f.milestones) whats.push_back(m.what);
  // Milestones come in time order; the V1 callout is not among them, and the warning carries speed
  // and height from the latest sample, at 7.
  const std::vector<std::string> expected = {"Turn check complete",
                                             "BEFORE START",
                                             "Engine 2 running",
                                             "Used to the captain's voice (20 commands)",
                                             "TAKEOFF ROLL",
                                             "Lift-off",
                                             "We are above the max gear retraction speed (130 kt, 400 ft)"};
  EXPECT_EQ(whats, expected);
}

// The debrief: a checklist is complete when the first officer says so, not when the phase moves on
// (the panel's arrow steps it without a word); each run of a checklist and of a flow has its start and
// end; a line the grammar does not hold is said but not understood; warnings carry what triggered them.
TEST(FlightSummary, TheDebriefFollowsWhatTheCrewSaid) {
  // A checklist heard but never called complete, a misspoken line, a warning after a sample with
  // ground speed, and two flows, one left running.
  Flight f = summarise(events(
      R"({"t":0,"kind":"sample","altitude_ft":20,"ias_kt":0,"ground_speed_kt":31,"on_ground":1}
{"t":1,"kind":"phase","phase":"BEFORE START","value":1}
{"t":2,"kind":"say","phrase":"before start check"}
{"t":2,"kind":"heard","phrase":"before start check"}
{"t":3,"kind":"flow","flow":"engine start","event":"start"}
{"t":9,"kind":"cue","cue":"us_before_start_check_complete"}
{"t":9,"kind":"phase","phase":"ENGINE START","value":2}
{"t":20,"kind":"phase","phase":"AFTER START","value":3}
{"t":21,"kind":"say","phrase":"after start chek"}
{"t":21,"kind":"heard","phrase":"<unrecognized>"}
{"t":22,"kind":"heard","phrase":"after start check"}
{"t":25,"kind":"phase","phase":"TAXI","value":4}
{"t":26,"kind":"cue","cue":"us_captain,_check_the_taxi_speed"}
{"t":27,"kind":"cue","cue":"us_are_you_sure,_descent_approach_check_complete"}
{"t":30,"kind":"flow","flow":"engine start","event":"end"}
{"t":31,"kind":"flow","flow":"taxi","event":"start"}
{"t":40,"kind":"sim","state":"end"}
)"));
  // Only the first officer's completion cue counts; the "are you sure" cue at 27 does not complete
  // anything.
  EXPECT_EQ(f.checklistsCompleted, std::vector<std::string>{"Before start check"});
  // Formats each span with its times cut to whole seconds and how it ended.
  auto rows = [](const std::vector<Span>& spans) {
    std::vector<std::string> out;
    for (const Span& s : spans)
      out.push_back(s.name + " " + std::to_string(int(s.start)) + "-" + std::to_string(int(s.end)) +
                    (s.complete ? " complete" : " ended"));
    return out;
  };
  // The After start check begins at 22, where it was heard, not at 21's unrecognized line, and
  // ends without a call when TAXI begins at 25.
  EXPECT_EQ(rows(f.checklists),
            (std::vector<std::string>{"Before start check 2-9 complete", "After start check 22-25 ended"}));
  // The taxi flow has no end event, so it is closed at the flight's end, 40, as ended.
  EXPECT_EQ(rows(f.flows), (std::vector<std::string>{"engine start 3-30 complete", "taxi 31-40 ended"}));
  // The say at 21 with its unrecognized hearing is the second phrase; the hearing at 22 with no
  // say before it makes a third.
  ASSERT_EQ(f.phrases.size(), 3u);
  EXPECT_EQ(f.phrases[1].text, "after start chek");
  EXPECT_FALSE(f.phrases[1].heard);
  EXPECT_NE(f.phrases[1].why.find("not a phrase of the crew's command grammar"), std::string::npos);
  std::vector<std::string> warnings;
  for (const Milestone& m : f.milestones)
    if (m.kind == "warning") warnings.push_back(m.what);
  // The only sample, at 0, gives the 31 kt ground speed the warning carries.
  EXPECT_EQ(warnings, std::vector<std::string>{"Check the taxi speed (ground speed 31 kt)"});
  std::string html = renderHtml(f, {"", ""});
  // 22 s to 25 s is written as "0 min 03 s".
  EXPECT_NE(
      html.find(
          "<td>After start check <span class='note'>(no completion call)</span></td><td class='t'>00:00:22"
          "</td><td class='t'>00:00:25</td><td class='t'>0 min 03 s</td>"),
      std::string::npos);
  EXPECT_NE(html.find("after start chek"), std::string::npos);
}

TEST(HtmlReport, ThePageHoldsTheChartTheLegendAndTheMilestonesWithTextEscaped) {
  Flight f = summarise(events(kShortFlight));
  std::string html = renderHtml(f, {"", "a<b>.jsonl"});
  // rfind with position 0 tests that the page starts with the doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // The heading joins the leg's two airports with an arrow.
  EXPECT_NE(html.find("Flight report: KBOS \u2192 KJFK"), std::string::npos);
  EXPECT_NE(html.find("<svg class='chart'"), std::string::npos);
  EXPECT_NE(html.find("<svg class='track'"), std::string::npos);
  EXPECT_NE(html.find("<polyline"), std::string::npos);
  EXPECT_NE(html.find("Altitude (ft, left)"), std::string::npos);
  EXPECT_NE(html.find("Turn check complete"), std::string::npos);
  // The second field reaches the page escaped.
  EXPECT_NE(html.find("a&lt;b&gt;.jsonl"), std::string::npos);
  EXPECT_NE(html.find("gear up &lt;now&gt;"), std::string::npos);
  // The phrase appears only in its escaped form.
  EXPECT_EQ(html.find("<now>"), std::string::npos);
  // The page holds no script.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Same input, same page.
  EXPECT_EQ(html, renderHtml(summarise(events(kShortFlight)), {"", "a<b>.jsonl"}));
  // A timeline without samples still gives a page.
  Flight empty = summarise(events("{\"t\":0,\"kind\":\"sim\",\"state\":\"start\"}\n"));
  // The first field becomes the page title.
  EXPECT_NE(renderHtml(empty, {"Nothing", ""}).find("<title>Nothing</title>"), std::string::npos);
}

// Times and values no flight has still draw at once, on axes of a bounded number of lines (a
// timeline spanning thirty million years once drew a line every two hours).
TEST(HtmlReport, AbsurdTimesAndValuesDrawBoundedAxes) {
  // Counts every match, restarting one character past each, so overlapping matches count too.
  auto count = [](const std::string& html, const std::string& what) {
    size_t n = 0;
    for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  // Huge values over a huge span, a single sample at a huge time (no span at all), and no samples
  // between times at opposite extremes.
  for (const char* flight : {
           "{\"t\":0,\"kind\":\"sample\",\"altitude_ft\":1e12,\"ias_kt\":1e9}\n"
           "{\"t\":1e15,\"kind\":\"sample\",\"altitude_ft\":1e300,\"ias_kt\":1e300}\n",
           "{\"t\":1e20,\"kind\":\"sample\",\"altitude_ft\":2e5,\"ias_kt\":1e3}\n",
           "{\"t\":-1e300,\"kind\":\"sim\"}\n{\"t\":1e300,\"kind\":\"sim\"}\n",
       }) {
    std::string html = renderHtml(summarise(events(flight)), {"", ""});
    EXPECT_LE(count(html, "class='vgrid'"), 20u) << flight;
    EXPECT_LE(count(html, "class='grid'"), 20u) << flight;
    // The bound on speed labels is one more than on grid lines.
    EXPECT_LE(count(html, "class='axis ias'>"), 21u) << flight;
  }
}

}  // namespace
