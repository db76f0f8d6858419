/*
 * Renders a summarised Flight as one self-contained HTML page: a title, figure cards, an SVG chart
 * with its legend, a milestones table, a ground-track SVG, tables of checklist and flow runs, and
 * the phrases not heard. renderHtml builds the page top to bottom in one string and calls
 * renderChart and renderTrack for the two drawings. renderChart appends its layers to a single SVG
 * string in a fixed order (phase strip and tints, value axes, time axis, ground bands,
 * phase-change lines, the altitude and speed curves, then five lanes of marks), so each later
 * layer paints over the earlier ones. Geometry comes from the constants below in SVG user units,
 * and Scale and ChartScales map times and values onto it. Names and words taken from the flight go
 * through escapeHtml before they reach the page.
 */
#include "tools/flight-report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

namespace tvx::report {
namespace {

// ---- page geometry (SVG user units) ----
constexpr double kWidth = 1180;
// The side margins leave room for the altitude labels and lane titles on the left and the airspeed
// labels on the right: the plot is 1180 - 96 - 62 = 1022 units wide.
constexpr double kLeft = 96, kRight = 62;
constexpr double kStripTop = 14, kStripHeight = 24;
constexpr double kChartTop = 48, kChartHeight = 270;
// The vertical layout stacks: phase strip 14 to 38, chart 48 to 318, five 40-unit lanes from 336
// to 536, the time axis at 540 and a total height of 564; changing one height moves everything
// below it.
constexpr double kLanesTop = kChartTop + kChartHeight + 18;
constexpr double kLaneHeight = 40;
constexpr int kLaneCount = 5;
constexpr double kAxisTop = kLanesTop + kLaneCount * kLaneHeight + 4;
constexpr double kHeight = kAxisTop + 24;
constexpr double kPlotWidth = kWidth - kLeft - kRight;

// The legend in renderHtml draws its swatches and symbols from these same constants, so a colour
// changed here changes the chart and its legend together.
constexpr const char* kAltitudeColour = "#1f5fa8";
constexpr const char* kSpeedColour = "#e07b1a";
constexpr const char* kChecklistColour = "#2e9d57";
constexpr const char* kCalloutColour = "#1f5fa8";
constexpr const char* kWarningColour = "#d62828";
constexpr const char* kCaptainColour = "#5a6270";
constexpr const char* kAnnouncementColour = "#8a4fbf";
constexpr const char* kCabinColour = "#c29be0";
constexpr const char* kGroundColour = "#8d6e4f";

struct PhaseColour {
  int value;
  const char* colour;
};
// Ground phases in earth colours, the climb in greens and blues, the approach in violets, the
// go-around in red.
constexpr PhaseColour kPhaseColours[] = {
    {0, "#8795a6"},  {1, "#b39874"},  {2, "#cf8752"},  {3, "#d6aa5c"},  {4, "#bdb650"},  {5, "#8fbd55"},
    {6, "#55b365"},  {7, "#3fa892"},  {8, "#3a98bb"},  {9, "#4282cc"},  {10, "#5367d0"}, {11, "#7558c8"},
    {12, "#9a4cbd"}, {13, "#b3489a"}, {14, "#c2607f"}, {15, "#a0766a"}, {99, "#d64545"},
};

// A phase value missing from the table is drawn in neutral grey rather than failing.
const char* phaseColour(int value) {
  for (const PhaseColour& p : kPhaseColours)
    if (p.value == value) return p.colour;
  return "#999999";
}

// Output longer than the 1024-byte buffer is cut short, so the long pieces (escaped labels, point
// lists, page text) are joined onto the result with + rather than passed through a %s here.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Example: -12345.6 rounds to -12346, its digits "12346" get a comma wherever the digits left are
// a multiple of three, giving "12,346", and the sign is put back: "-12,346".
std::string thousands(double v) {
  // Printed, not converted to an integer: any value read from a timeline fits.
  std::string digits = format("%.0f", std::fabs(std::round(v))), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return std::round(v) < 0 ? "-" + out : out;
}

// "1:05" (hours and minutes) or "12:30" (minutes and seconds) for the time axis.
std::string axisTime(double seconds, bool hours) {
  // With hours, 3900 s gives "1:05"; without, 750 s gives "12:30"; the caller picks the form once
  // for the whole axis.
  long s = std::lround(seconds);
  if (hours) return format("%ld:%02ld", s / 3600, (s / 60) % 60);
  return format("%ld:%02ld", s / 60, s % 60);
}

std::string duration(double seconds) {
  // Negative lengths count as zero; 3725 s gives "1 h 02 min" and 125 s gives "2 min 05 s".
  long s = std::lround(std::max(0.0, seconds));
  if (s >= 3600) return format("%ld h %02ld min", s / 3600, (s / 60) % 60);
  return format("%ld min %02ld s", s / 60, s % 60);
}

// Rounds up to a whole number of steps but never below one step, so an all-zero flight still gets
// an axis: niceCeiling(0, 500) is 500 and niceCeiling(1230, 500) is 1500.
double niceCeiling(double v, double step) { return std::max(step, std::ceil(v / step) * step); }

// An axis's ticks: from `first` by `step` up to `last`. A grid has at most 20 lines whatever the
// timeline holds: times or values no flight has (a year, a million feet) still give a page, at once.
std::vector<double> ticks(double first, double last, double step) {
  constexpr int kMostTicks = 20;
  std::vector<double> out;
  for (int i = 0; i < kMostTicks; ++i) {
    double v = first + i * step;
    // Written as !(v <= last) so a NaN bound or value also ends the loop instead of adding ticks.
    if (!(v <= last)) break;
    out.push_back(v);
  }
  return out;
}

struct Scale {
  double t0, t1;
  // Maps a time linearly onto the plot's width; when t1 is not after t0 every time lands on the
  // left edge, and chartScales keeps t1 at least one second past t0.
  double x(double t) const { return kLeft + (t1 > t0 ? (t - t0) / (t1 - t0) : 0) * kPlotWidth; }
};

// Labels on a lane, placed greedily in two rows so that none overlaps its row's previous label.
class LabelRows {
 public:
  explicit LabelRows(double top) : top_(top) {}
  // Returns the y of the row that takes a label of `width` centred at x, or NAN when neither does.
  double place(double x, double width) {
    // The label's left edge is held at most 30 units left of the plot; a label takes the first row
    // whose previous label ended more than 4 units before it, at 25 or 36 units below the lane's
    // top, in the order the marks come, else it is dropped.
    double left = std::max(kLeft - 30, x - width / 2), right = left + width;
    for (int r = 0; r < 2; ++r) {
      if (left > lastRight_[r] + 4) {
        lastRight_[r] = right;
        return top_ + 25 + r * 11;
      }
    }
    return NAN;
  }

 private:
  double top_;
  // Starting far to the left lets the first label of each row always fit.
  double lastRight_[2] = {-1e9, -1e9};
};

// An estimate of 0.56 em per character, not a measurement: "Minimums" at 9.5 is taken as 8 × 9.5 ×
// 0.56 ≈ 42.6 units wide.
double textWidth(const std::string& s, double fontSize) { return double(s.size()) * fontSize * 0.56; }

// Each shape is centred on (x, y); the names are compared as strings, and any other name, such as
// "dot", gives the small filled circle.
std::string marker(const char* shape, double x, double y, const char* colour) {
  if (std::string(shape) == "check")
    return format(
        "<circle cx='%.1f' cy='%.1f' r='6.5' fill='%s'/><path d='M%.1f %.1f l2.6 2.8 l4.6 -5.4' "
        "stroke='#fff' stroke-width='1.8' fill='none' stroke-linecap='round'/>",
        x, y, colour, x - 3.6, y + 0.2);
  if (std::string(shape) == "diamond")
    return format("<path d='M%.1f %.1f l5 5 l-5 5 l-5 -5 z' fill='%s'/>", x, y - 5, colour);
  if (std::string(shape) == "triangle")
    return format(
        "<path d='M%.1f %.1f l6 10.5 h-12 z' fill='%s'/><rect x='%.1f' y='%.1f' width='1.4' "
        "height='4' fill='#fff'/><rect x='%.1f' y='%.1f' width='1.4' height='1.4' fill='#fff'/>",
        x, y - 6, colour, x - 0.7, y - 2.5, x - 0.7, y + 2.2);
  if (std::string(shape) == "tick")
    return format("<rect x='%.1f' y='%.1f' width='1.6' height='12' rx='0.8' fill='%s'/>", x - 0.8, y - 6,
                  colour);
  if (std::string(shape) == "cross")
    return format("<path d='M%.1f %.1f l8 8 m0 -8 l-8 8' stroke='%s' stroke-width='2'/>", x - 4, y - 4,
                  colour);
  if (std::string(shape) == "square")
    return format("<rect x='%.1f' y='%.1f' width='9' height='9' rx='1.5' fill='%s'/>", x - 4.5, y - 4.5,
                  colour);
  return format("<circle cx='%.1f' cy='%.1f' r='3.5' fill='%s'/>", x, y, colour);
}

// A mark with labelled false shows only its marker, with the tip text on hover.
struct LaneMark {
  double t;
  std::string shape, colour, label, tip;
  bool labelled;
};

// Lanes alternate background shade by index; each mark sits in its own group whose title shows the
// mark's clock time and tip when hovered, and its label is drawn only when LabelRows finds room in
// a row.
void drawLane(std::string& svg, const Scale& sc, int index, const char* name, const char* hint,
              std::vector<LaneMark> marks) {
  double top = kLanesTop + index * kLaneHeight;
  svg += format("<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='%s'/>", kLeft, top, kPlotWidth,
                kLaneHeight - 2, index % 2 ? "#f7f8fa" : "#fbfcfd");
  svg += format("<text x='%.1f' y='%.1f' class='lane'>%s</text>", kLeft - 8, top + 15, name);
  svg += format("<text x='%.1f' y='%.1f' class='lanehint'>%s</text>", kLeft - 8, top + 27, hint);
  LabelRows rows(top);
  for (const LaneMark& m : marks) {
    double x = sc.x(m.t);
    svg += "<g><title>" + escapeHtml(clockText(m.t) + "  " + m.tip) + "</title>";
    svg += marker(m.shape.c_str(), x, top + 11, m.colour.c_str());
    svg += "</g>";
    if (!m.labelled || m.label.empty()) continue;
    double y = rows.place(x, textWidth(m.label, 9.5));
    if (std::isnan(y)) continue;
    svg += format("<text x='%.1f' y='%.1f' class='mark' fill='%s'>", std::max(kLeft - 30 + 0.0, x), y,
                  m.colour.c_str()) +
           escapeHtml(m.label) + "</text>";
  }
}

// "Landing check" becomes "Landing"; a name that is exactly " check" or shorter keeps its text,
// and the two long names get fixed short forms for the lane labels.
std::string shortChecklist(const std::string& name) {
  std::string s = name;
  const std::string suffix = " check";
  if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.resize(s.size() - suffix.size());
  if (s == "Go-around and missed approach") s = "Go-around";
  if (s == "Descent and approach") s = "Descent/approach";
  return s;
}

// ---- the chart ----

// The chart's time scale and its two value scales (altitude on the left, airspeed on the right).
struct ChartScales {
  Scale time;
  double altStep, altTop, iasTop;
  // Values are clamped to 0..altTop (and 0..iasTop below), so a negative altitude sits on the
  // chart's floor and an overshoot on its top line.
  double yAlt(double a) const {
    return kChartTop + kChartHeight - std::clamp(a / altTop, 0.0, 1.0) * kChartHeight;
  }
  double yIas(double v) const {
    return kChartTop + kChartHeight - std::clamp(v / iasTop, 0.0, 1.0) * kChartHeight;
  }
};

// Example: a 15000 ft, 250 kt flight gets a 5000 ft step, an altitude top of niceCeiling(15900,
// 5000) = 20000 and an airspeed top of niceCeiling(270, 50) = 300.
ChartScales chartScales(const Flight& f) {
  double maxAlt = 0, maxIas = 0;
  for (const Sample& s : f.samples) {
    maxAlt = std::max(maxAlt, s.altitudeFt);
    maxIas = std::max(maxIas, s.iasKt);
  }
  double altStep = maxAlt > 12000 ? 5000 : maxAlt > 4000 ? 2000 : 500;
  // For a value such as 1,000,000 ft the step becomes niceCeiling(62500, 5000) = 65000, so the
  // grid keeps about 16 steps instead of thousands.
  if (maxAlt > 80000) altStep = niceCeiling(maxAlt / 16, 5000);  // beyond any ceiling: still 16 steps
  return {Scale{f.start, std::max(f.end, f.start + 1)}, altStep, niceCeiling(maxAlt * 1.06, altStep),
          niceCeiling(maxIas * 1.08, 50)};
}

std::string chartOpening() {
  std::string svg = format(
      "<svg class='chart' viewBox='0 0 %.0f %.0f' xmlns='http://www.w3.org/2000/svg' role='img' "
      "aria-label='Altitude and airspeed against time'>",
      kWidth, kHeight);
  // The gradient id 'altfill' and the clip path id 'plot' are referred to by drawAltitudeAndSpeed;
  // renaming one here needs the same change there.
  svg +=
      "<defs><linearGradient id='altfill' x1='0' y1='0' x2='0' y2='1'>"
      "<stop offset='0' stop-color='#1f5fa8' stop-opacity='0.28'/>"
      "<stop offset='1' stop-color='#1f5fa8' stop-opacity='0.04'/></linearGradient>"
      "<clipPath id='plot'><rect x='" +
      format("%.1f' y='%.1f' width='%.1f' height='%.1f'", kLeft, kChartTop, kPlotWidth, kChartHeight) +
      "/></clipPath></defs>";
  return svg;
}

// Phase strip and the phases' tint behind the chart.
void drawPhaseStrip(std::string& svg, const Scale& sc, const Flight& f) {
  svg += format("<text x='%.1f' y='%.1f' class='lane'>Phase</text>", kLeft - 8, kStripTop + 16);
  for (const PhaseSpan& p : f.phases) {
    // A width of at least 0.8 units keeps a zero-length phase visible as a sliver in the strip and
    // the tint.
    double x0 = sc.x(p.start), x1 = sc.x(p.end), w = std::max(0.8, x1 - x0);
    const char* c = phaseColour(p.value);
    svg += format("<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='%s' opacity='0.09'/>", x0,
                  kChartTop, w, kChartHeight, c);
    svg +=
        "<g><title>" + escapeHtml(clockText(p.start) + " - " + clockText(p.end) + "  " + p.name) + "</title>";
    svg += format("<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='%s'/>", x0, kStripTop, w,
                  kStripHeight, c);
    // The phase name is printed only when its estimated width plus 6 units fits inside the band;
    // narrow phases rely on the hover title.
    if (textWidth(p.name, 10) + 6 < w)
      svg += format("<text x='%.1f' y='%.1f' class='phase'>", x0 + w / 2, kStripTop + 16) +
             escapeHtml(p.name) + "</text>";
    svg += "</g>";
  }
}

// Altitude grid with its axis on the left, airspeed axis on the right.
void drawValueAxes(std::string& svg, const ChartScales& scales) {
  // The bound is raised by 1 so the gridline at altTop itself is not lost to rounding; the
  // airspeed axis below uses 0.5 for the same reason.
  for (double a : ticks(0, scales.altTop + 1, scales.altStep)) {
    double y = scales.yAlt(a);
    svg += format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' class='grid'/>", kLeft, y,
                  kLeft + kPlotWidth, y);
    svg += format("<text x='%.1f' y='%.1f' class='axis alt' text-anchor='end'>", kLeft - 6, y + 3.5) +
           thousands(a) + "</text>";
  }
  // The airspeed step is a multiple of 50 near a sixteenth of the top: a top of 300 gives 18.75,
  // rounded up to 50, so labels 0, 50, ..., 300.
  for (double v : ticks(0, scales.iasTop + 0.5, niceCeiling(scales.iasTop / 16, 50))) {
    double y = scales.yIas(v);
    svg += format("<text x='%.1f' y='%.1f' class='axis ias'>%.0f</text>", kLeft + kPlotWidth + 6, y + 3.5, v);
  }
  double mid = kChartTop + kChartHeight / 2;
  svg += format(
      "<text transform='translate(%.1f %.1f) rotate(-90)' class='axis alt' text-anchor='middle'>"
      "altitude, ft</text>",
      14.0, mid);
  svg += format(
      "<text transform='translate(%.1f %.1f) rotate(90)' class='axis ias' text-anchor='middle'>"
      "indicated airspeed, kt</text>",
      kWidth - 12, mid);
}

// Time grid and axis: at most 16 steps of a round length (whole two hours beyond a day and a half).
void drawTimeAxis(std::string& svg, const Scale& sc) {
  double span = sc.t1 - sc.t0;
  const double steps[] = {30, 60, 120, 300, 600, 900, 1200, 1800, 3600, 7200};
  // The step is the first of the list that gives at most 16 steps: a two-hour span tries 30, 60,
  // 120 and 300 s (24 steps) before 600 s gives 12; beyond 32 hours only the multiple of 7200
  // computed here applies.
  double step = niceCeiling(span / 16, 7200);
  for (double s : steps) {
    if (span / s <= 16) {
      step = s;
      break;
    }
  }
  // Spans of an hour or more label the axis in hours and minutes, shorter ones in minutes and
  // seconds.
  bool hours = span >= 3600;
  // Ticks start at the first multiple of the step at or after the timeline's start, so they fall
  // on round times; the small margin keeps a tick at the very end.
  for (double t : ticks(std::ceil(sc.t0 / step) * step, sc.t1 + 0.001, step)) {
    double x = sc.x(t);
    svg += format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' class='vgrid'/>", x, kChartTop, x,
                  kAxisTop - 4);
    svg += format("<text x='%.1f' y='%.1f' class='axis' text-anchor='middle'>", x, kAxisTop + 12) +
           axisTime(t, hours) + "</text>";
  }
  svg += format("<text x='%.1f' y='%.1f' class='axis' text-anchor='end'>%s</text>", kLeft - 22, kAxisTop + 12,
                hours ? "h:mm" : "min:s");
}

// On the ground: a band along the chart's foot.
void drawGroundBands(std::string& svg, const Scale& sc, const Flight& f) {
  // groundStart is -1 while airborne; each run of on-ground samples becomes a band from its first
  // sample to the next airborne sample, and a run still going at the end stops at the last sample.
  double groundStart = -1;
  auto groundBand = [&](double t0, double t1) {
    svg += format("<rect x='%.1f' y='%.1f' width='%.1f' height='5' fill='%s' opacity='0.75'/>", sc.x(t0),
                  kChartTop + kChartHeight - 5, std::max(0.8, sc.x(t1) - sc.x(t0)), kGroundColour);
  };
  for (const Sample& s : f.samples) {
    if (s.onGround && groundStart < 0) groundStart = s.t;
    if (!s.onGround && groundStart >= 0) {
      groundBand(groundStart, s.t);
      groundStart = -1;
    }
  }
  if (groundStart >= 0 && !f.samples.empty()) groundBand(groundStart, f.samples.back().t);
}

void drawPhaseChanges(std::string& svg, const Scale& sc, const Flight& f) {
  // Starts at 1: the first phase begins at the timeline's start, so it needs no dividing line.
  for (size_t i = 1; i < f.phases.size(); ++i) {
    double x = sc.x(f.phases[i].start);
    svg += format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' class='phasechange' stroke='%s'/>", x,
                  kStripTop + kStripHeight, x, kChartTop + kChartHeight, phaseColour(f.phases[i].value));
  }
}

// Altitude (filled) and airspeed, clipped to the plot, and the plot's frame.
void drawAltitudeAndSpeed(std::string& svg, const ChartScales& scales, const Flight& f) {
  const Scale& sc = scales.time;
  if (!f.samples.empty()) {
    std::string alt, ias;
    for (const Sample& s : f.samples) {
      alt += format("%.1f,%.1f ", sc.x(s.t), scales.yAlt(s.altitudeFt));
      ias += format("%.1f,%.1f ", sc.x(s.t), scales.yIas(s.iasKt));
    }
    double xFirst = sc.x(f.samples.front().t), xLast = sc.x(f.samples.back().t);
    double base = kChartTop + kChartHeight;
    svg += "<g clip-path='url(#plot)'>";
    // The altitude polygon is closed down to the chart's floor at the first and last sample, so
    // the gradient fills the area under the curve; the polyline draws the curve itself on top.
    svg += format("<polygon points='%.1f,%.1f ", xFirst, base) + alt +
           format("%.1f,%.1f' fill='url(#altfill)'/>", xLast, base);
    svg += "<polyline points='" + alt + "' fill='none' stroke='" + kAltitudeColour +
           "' stroke-width='1.8' stroke-linejoin='round'/>";
    svg += "<polyline points='" + ias + "' fill='none' stroke='" + kSpeedColour +
           "' stroke-width='1.4' stroke-linejoin='round' opacity='0.95'/>";
    svg += "</g>";
  }
  svg += format("<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='none' stroke='#c9ced6'/>", kLeft,
                kChartTop, kPlotWidth, kChartHeight);
}

// The lanes under the chart: checklists, the first officer's callouts and warnings, the captain's
// phrases, and the cabin.
void drawLanes(std::string& svg, const Scale& sc, const Flight& f) {
  std::vector<LaneMark> lists, calls, warnings, captain, cabin;
  // Checklist milestones read "<name> complete", as summarise writes them; the suffix is cut off
  // to get the name back for the short label.
  for (const Milestone& m : f.milestones)
    if (m.kind == "checklist") {
      std::string name = m.what.substr(0, m.what.size() - std::string(" complete").size());
      lists.push_back({m.t, "check", kChecklistColour, shortChecklist(name), m.what, true});
    }
  for (const Cue& c : f.cues) {
    std::string label = cueLabel(c.literal);
    // Checklist and crew cues get no mark here; completed checklists come from the milestones
    // above instead.
    switch (c.cls) {
      case CueClass::Callout: calls.push_back({c.t, "diamond", kCalloutColour, label, label, true}); break;
      case CueClass::Warning:
        warnings.push_back({c.t, "triangle", kWarningColour, label, label, true});
        break;
      case CueClass::Announcement:
        cabin.push_back({c.t, "square", kAnnouncementColour, label, "Announcement: " + label, true});
        break;
      case CueClass::Cabin:
        cabin.push_back({c.t, "dot", kCabinColour, label, "Cabin crew: " + label, false});
        break;
      default: break;
    }
  }
  // A heard phrase shows only an unlabelled tick with the quoted words on hover; an unheard one is
  // a labelled red cross whose tip also gives the reason.
  for (const Phrase& p : f.phrases) {
    if (p.heard)
      captain.push_back({p.t, "tick", kCaptainColour, "", "\u201c" + p.text + "\u201d", false});
    else
      captain.push_back({p.t, "cross", kWarningColour, "not heard",
                         "not heard: \u201c" + p.text + "\u201d (" + p.why + ")", true});
  }
  // The index sets each lane's height on the page and must stay below kLaneCount, which sizes the
  // SVG.
  drawLane(svg, sc, 0, "Checklists", "completed", lists);
  drawLane(svg, sc, 1, "Callouts", "first officer", calls);
  drawLane(svg, sc, 2, "Warnings", "first officer", warnings);
  drawLane(svg, sc, 3, "Captain", "phrases said", captain);
  drawLane(svg, sc, 4, "Cabin", "PA and crew", cabin);
}

std::string renderChart(const Flight& f) {
  ChartScales scales = chartScales(f);
  std::string svg = chartOpening();
  drawPhaseStrip(svg, scales.time, f);
  drawValueAxes(svg, scales);
  drawTimeAxis(svg, scales.time);
  drawGroundBands(svg, scales.time, f);
  drawPhaseChanges(svg, scales.time, f);
  drawAltitudeAndSpeed(svg, scales, f);
  drawLanes(svg, scales.time, f);
  svg += "</svg>";
  return svg;
}

// ---- the ground track ----

std::string renderTrack(const Flight& f) {
  std::vector<const Sample*> pts;
  // A sample without a position, or at exactly 0,0, is treated as having none and is left out of
  // the track.
  for (const Sample& s : f.samples)
    if (s.hasPosition && !(s.lat == 0 && s.lon == 0)) pts.push_back(&s);
  // With fewer than two positions there is no track; renderHtml prints a note in its place.
  if (pts.size() < 2) return "";
  double latMin = 90, latMax = -90, lonMin = 180, lonMax = -180;
  for (const Sample* s : pts) {
    latMin = std::min(latMin, s->lat);
    latMax = std::max(latMax, s->lat);
    lonMin = std::min(lonMin, s->lon);
    lonMax = std::max(lonMax, s->lon);
  }
  // Longitudes are shrunk by the cosine of the middle latitude so east-west and north-south
  // distances are drawn at about the same scale: at 51.5° a degree of longitude counts as about
  // 0.62 of a degree of latitude.
  double k = std::cos((latMin + latMax) / 2 * 3.14159265358979 / 180);
  // Extents are held at 1e-4 degrees or more so a track that never moves still has a scale and no
  // division by zero.
  double w = std::max(1e-4, (lonMax - lonMin) * k), h = std::max(1e-4, latMax - latMin);
  const double size = 300, pad = 26;
  // The larger extent fills the 248 units inside the padding; ox and oy centre the other one.
  double scale = (size - 2 * pad) / std::max(w, h);
  double ox = pad + ((size - 2 * pad) - w * scale) / 2, oy = pad + ((size - 2 * pad) - h * scale) / 2;
  auto X = [&](double lon) { return ox + (lon - lonMin) * k * scale; };
  // Y grows downward from the highest latitude, so north is up, as the N arrow says.
  auto Y = [&](double lat) { return oy + (latMax - lat) * scale; };
  std::string svg = format(
      "<svg class='track' viewBox='0 0 %.0f %.0f' xmlns='http://www.w3.org/2000/svg' "
      "role='img' aria-label='Ground track'>",
      size, size);
  svg += format("<rect x='0.5' y='0.5' width='%.0f' height='%.0f' rx='6' fill='#f4f7fb' stroke='#d5dbe3'/>",
                size - 1, size - 1);
  // Airborne stretches in blue, the ground in brown.
  std::string line;
  bool ground = pts.front()->onGround;
  auto flush = [&](bool onGround) {
    if (line.empty()) return;
    svg += "<polyline points='" + line + "' fill='none' stroke='" +
           (onGround ? kGroundColour : kAltitudeColour) + "' stroke-width='" + (onGround ? "2.2" : "1.8") +
           "' stroke-linejoin='round'/>";
    line.clear();
  };
  for (const Sample* s : pts) {
    std::string p = format("%.1f,%.1f ", X(s->lon), Y(s->lat));
    // At a change between ground and air the point goes into both stretches, so the brown and blue
    // lines join without a gap.
    if (s->onGround != ground) {
      line += p;
      flush(ground);
      ground = s->onGround;
    }
    line += p;
  }
  flush(ground);
  // Where each leg's flight plan begins and the landings.
  // A scale bar of about a quarter of the width (a degree of latitude is 60 nm).
  double quarter = w * 60 / 4, barNm = 1;
  for (double n : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 500.0})
    if (n <= quarter) barNm = n;
  double barPx = barNm / 60 * scale;
  svg += format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#5a6270' stroke-width='2'/>", 14.0,
                size - 14, 14 + barPx, size - 14);
  svg += format("<text x='%.1f' y='%.1f' class='axis'>%.0f nm</text>", 18 + barPx, size - 10, barNm);
  svg +=
      format("<text x='%.1f' y='%.1f' class='axis' text-anchor='middle'>N &#8593;</text>", size - 18, 18.0);
  auto pin = [&](const Sample* s, const std::string& name, const char* colour) {
    svg +=
        format("<circle cx='%.1f' cy='%.1f' r='4' fill='%s' stroke='#fff'/>", X(s->lon), Y(s->lat), colour);
    // Labels keep inside the frame: to the left of a pin near the right edge.
    bool left = X(s->lon) > size - 60;
    svg += format("<text x='%.1f' y='%.1f' class='pin' text-anchor='%s'>", X(s->lon) + (left ? -7 : 7),
                  Y(s->lat) + 4, left ? "end" : "start") +
           escapeHtml(name) + "</text>";
  };
  // The departure pin goes at the first position, named after the first leg's departure; the
  // arrival pin goes at the last change from air to ground, so after touch-and-goes it marks the
  // final touchdown.
  if (!f.legs.empty()) pin(pts.front(), f.legs.front().first, "#2e9d57");
  const Sample* landing = nullptr;
  for (size_t i = 1; i < pts.size(); ++i)
    if (pts[i]->onGround && !pts[i - 1]->onGround) landing = pts[i];
  if (landing && !f.legs.empty()) pin(landing, f.legs.front().second, "#b3489a");
  for (const PhaseSpan& p : f.phases) {
    // 99 is the go-around value in summarise's phase numbers; each go-around is marked at the
    // first position at or after its start.
    if (p.value != 99) continue;
    const Sample* at = nullptr;
    for (const Sample* s : pts)
      if (s->t >= p.start) {
        at = s;
        break;
      }
    if (at)
      svg += format("<g><title>Missed approach %s</title><circle cx='%.1f' cy='%.1f' r='3.5' fill='%s'/></g>",
                    clockText(p.start).c_str(), X(at->lon), Y(at->lat), phaseColour(99));
  }
  svg += "</svg>";
  return svg;
}

// The class names here (grid, vgrid, phasechange, lane, mark, pin, chip and the table classes) are
// the ones the SVG and HTML builders write, so both sides change together.
const char* kStyle = R"(
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:#1d2430;
  background:#eef1f5;margin:0;padding:24px}
main{max-width:1220px;margin:0 auto}
h1{font-size:22px;margin:0 0 2px} h2{font-size:16px;margin:22px 0 8px}
.sub{color:#5a6270;margin:0 0 16px;font-size:13px}
.cards{display:flex;flex-wrap:wrap;gap:10px;margin-bottom:14px}
.card{background:#fff;border-radius:8px;padding:8px 14px;box-shadow:0 1px 2px rgba(0,0,0,.06);min-width:120px}
.card b{display:block;font-size:18px} .card span{color:#5a6270;font-size:12px}
.panel{background:#fff;border-radius:10px;padding:14px 16px;box-shadow:0 1px 3px rgba(0,0,0,.07)}
svg.chart{width:100%;height:auto;display:block}
svg text{font-family:inherit}
.grid{stroke:#e3e7ed;stroke-width:1} .vgrid{stroke:#eef0f4;stroke-width:1}
.phasechange{stroke-width:1;stroke-dasharray:3 3;opacity:.7}
.axis{font-size:10.5px;fill:#5a6270} .axis.alt{fill:#1f5fa8} .axis.ias{fill:#c2660f}
.phase{font-size:10px;fill:#fff;text-anchor:middle;font-weight:600}
.lane{font-size:11.5px;fill:#1d2430;text-anchor:end;font-weight:600}
.lanehint{font-size:9.5px;fill:#8a93a0;text-anchor:end}
.mark{font-size:9.5px;text-anchor:middle}
.pin{font-size:11px;font-weight:600;fill:#1d2430}
.legend{display:flex;flex-wrap:wrap;gap:6px 16px;margin:10px 0 0;font-size:12px;color:#39414d;
  align-items:center}
.legend i{display:inline-block;vertical-align:middle;margin-right:5px}
.sw{width:18px;height:3px;border-radius:2px}
.chip{padding:1px 7px;border-radius:9px;color:#fff;font-size:11px}
.phases{display:flex;flex-wrap:wrap;gap:5px;margin-top:8px}
.cols{display:grid;grid-template-columns:minmax(0,1fr) 320px;gap:18px;align-items:start}
table{border-collapse:collapse;width:100%;font-size:12.5px}
td,th{padding:3px 8px;border-bottom:1px solid #edf0f4;text-align:left;vertical-align:top}
th{font-size:11px;color:#5a6270;font-weight:600;text-transform:uppercase;letter-spacing:.04em}
td.t{font-variant-numeric:tabular-nums;color:#5a6270;white-space:nowrap;width:70px}
td.k{width:22px;text-align:center}
tr.checklist td{font-weight:600} tr.warning td{color:#b01e1e} tr.phase td.w span{color:#fff}
.lists{columns:2;font-size:12.5px;margin:0;padding-left:18px}
.note{color:#5a6270;font-size:12px}
@media (max-width:900px){.cols{grid-template-columns:1fr}}
)";

// The viewBox is centred on 0,0, so a marker drawn at the origin sits in the middle of the
// 14-pixel swatch.
std::string legendSymbol(const char* shape, const char* colour) {
  return "<svg width='14' height='14' viewBox='-7 -7 14 14'>" + marker(shape, 0, 0, colour) + "</svg>";
}

}  // namespace

// Escapes the five characters that are special in HTML text and in quoted attributes; the single
// quote matters because this page quotes its attributes with it.
std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Each run's start, end and duration; a run that did not end by itself says so.
static std::string spanTable(const char* heading, const char* what, const std::vector<Span>& spans,
                             const char* unfinished) {
  // A run that is not complete gets the given note after its name; an empty list gets a single row
  // saying so.
  std::string h = std::string("<h2>") + heading + "</h2><div class='panel'><table class='spans'><tr><th>" +
                  what + "</th><th>Start</th><th>End</th><th>Duration</th></tr>";
  for (const Span& s : spans)
    h += "<tr><td>" + escapeHtml(s.name) +
         (s.complete ? "" : std::string(" <span class='note'>(") + unfinished + ")</span>") +
         "</td><td class='t'>" + clockText(s.start) + "</td><td class='t'>" + clockText(s.end) +
         "</td><td class='t'>" + duration(s.end - s.start) + "</td></tr>";
  if (spans.empty()) h += "<tr><td colspan='4' class='note'>None in the timeline.</td></tr>";
  return h + "</table></div>";
}

std::string renderHtml(const Flight& f, const ReportOptions& o) {
  std::string title = o.title;
  // Without a given title the legs are joined, e.g. "A → B, then B → C"; with no legs either it is
  // just "Flight report".
  if (title.empty()) {
    for (size_t i = 0; i < f.legs.size(); ++i)
      title += (i ? ", then " : "") + f.legs[i].first + " \u2192 " + f.legs[i].second;
    title = title.empty() ? "Flight report" : "Flight report: " + title;
  }
  // Figures for the cards.
  double maxAlt = 0, maxIas = 0, firstRun = -1, lastStop = -1, liftOff = -1, touchdown = -1;
  for (const Sample& s : f.samples) {
    maxAlt = std::max(maxAlt, s.altitudeFt);
    maxIas = std::max(maxIas, s.iasKt);
  }
  int calls = 0, warnings = 0, announcements = 0, heard = 0, notHeard = 0;
  for (const Cue& c : f.cues) {
    calls += c.cls == CueClass::Callout;
    warnings += c.cls == CueClass::Warning;
    announcements += c.cls == CueClass::Announcement;
  }
  for (const Phrase& p : f.phrases) (p.heard ? heard : notHeard)++;
  for (const Milestone& m : f.milestones) {
    if (m.kind == "engine" && m.what.find("running") != std::string::npos && firstRun < 0) firstRun = m.t;
    if (m.kind == "engine" && m.what.find("stopped") != std::string::npos) lastStop = m.t;
    if (m.what == "Lift-off" && liftOff < 0) liftOff = m.t;
    if (m.what == "Touchdown") touchdown = m.t;
  }

  std::string h =
      "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
      "<meta name='viewport' content='width=device-width,initial-scale=1'><title>" +
      escapeHtml(title) + "</title><style>" + kStyle + "</style></head><body><main>\n";
  h += "<h1>" + escapeHtml(title) + "</h1>\n<p class='sub'>" +
       escapeHtml((o.source.empty() ? std::string("") : o.source + " \u00b7 ") + "simulated " +
                  duration(f.end - f.start) + ", " + std::to_string(f.samples.size()) + " samples") +
       "</p>\n<div class='cards'>";
  auto card = [&](const std::string& value, const std::string& label) {
    h += "<div class='card'><b>" + escapeHtml(value) + "</b><span>" + escapeHtml(label) + "</span></div>";
  };
  // Block and flight time cards appear only when the end comes after the start; the other cards
  // always appear, even with zero.
  if (firstRun >= 0 && lastStop > firstRun) card(duration(lastStop - firstRun), "block time");
  if (liftOff >= 0 && touchdown > liftOff) card(duration(touchdown - liftOff), "flight time");
  card(thousands(maxAlt) + " ft", "highest altitude");
  card(format("%.0f kt", maxIas), "highest airspeed");
  card(std::to_string(f.checklistsCompleted.size()), "checklists completed");
  card(std::to_string(calls), "callouts");
  card(std::to_string(warnings), warnings == 1 ? "warning" : "warnings");
  // With any phrase not heard the card shows heard over said, e.g. 18 heard and 2 not heard gives
  // "18 / 20".
  card(std::to_string(heard) + (notHeard ? " / " + std::to_string(heard + notHeard) : ""),
       notHeard ? "phrases heard / said" : "phrases heard");
  card(std::to_string(announcements), "cabin announcements");
  h += "</div>\n";

  // The chart and its legend.
  h += "<div class='panel'>" + renderChart(f) + "\n<div class='legend'>";
  h += "<span><i class='sw' style='background:" + std::string(kAltitudeColour) +
       "'></i>Altitude (ft, left)</span>";
  h += "<span><i class='sw' style='background:" + std::string(kSpeedColour) +
       "'></i>Indicated airspeed (kt, right)</span>";
  h += "<span><i class='sw' style='height:5px;background:" + std::string(kGroundColour) +
       "'></i>On the ground</span>";
  h += "<span>" + legendSymbol("check", kChecklistColour) + "Checklist completed</span>";
  h += "<span>" + legendSymbol("diamond", kCalloutColour) + "Callout</span>";
  h += "<span>" + legendSymbol("triangle", kWarningColour) + "Warning</span>";
  h += "<span>" + legendSymbol("tick", kCaptainColour) + "Captain's phrase</span>";
  h += "<span>" + legendSymbol("cross", kWarningColour) + "Phrase not heard</span>";
  h += "<span>" + legendSymbol("square", kAnnouncementColour) + "Cabin announcement</span>";
  h += "<span>" + legendSymbol("dot", kCabinColour) + "Cabin crew</span>";
  h += "<span class='note'>Hover a mark for its time and words.</span>";
  h += "</div><div class='phases'>";
  // Each phase value gets one chip, named after the first span with that value.
  std::vector<int> shown;
  for (const PhaseSpan& p : f.phases) {
    if (std::find(shown.begin(), shown.end(), p.value) != shown.end()) continue;
    shown.push_back(p.value);
    h += "<span class='chip' style='background:" + std::string(phaseColour(p.value)) + "'>" +
         escapeHtml(p.name) + "</span>";
  }
  h += "</div></div>\n";

  // Milestones and the ground track.
  h += "<div class='cols'><div><h2>Milestones</h2><div class='panel'><table><tr><th>Time</th><th></th>"
       "<th>Event</th></tr>";
  for (const Milestone& m : f.milestones) {
    std::string icon, what = escapeHtml(m.what);
    if (m.kind == "checklist")
      icon = "<span style='color:" + std::string(kChecklistColour) + "'>&#10004;</span>";
    else if (m.kind == "warning")
      icon = "&#9888;";
    else if (m.kind == "engine")
      icon = "&#9881;";
    else if (m.kind == "flight")
      icon = "&#9992;";
    else if (m.kind == "cabin")
      icon = "&#128682;";
    else if (m.kind == "crew")
      icon = "&#9679;";
    // A phase milestone's colour comes from the span with the same start and name; with no match
    // the value stays 0 and the chip takes phase 0's colour.
    if (m.kind == "phase") {
      int value = 0;
      for (const PhaseSpan& p : f.phases)
        if (p.start == m.t && p.name == m.what) value = p.value;
      what =
          "<span class='chip' style='background:" + std::string(phaseColour(value)) + "'>" + what + "</span>";
    }
    // The row's class is the milestone's kind, which the style uses to bold checklists and colour
    // warnings.
    h += "<tr class='" + m.kind + "'><td class='t'>" + clockText(m.t) + "</td><td class='k'>" + icon +
         "</td><td class='w'>" + what + "</td></tr>";
  }
  h += "</table></div></div><div><h2>Ground track</h2>";
  std::string track = renderTrack(f);
  // An empty track from renderTrack becomes a note instead of an empty panel.
  h += track.empty() ? "<p class='note'>No positions in the timeline.</p>"
                     : "<div class='panel'>" + track + "</div>";
  h += spanTable("Checklists", "Checklist", f.checklists, "no completion call");
  h += spanTable("Flows", "Flow", f.flows, "did not end");
  // The Not heard table appears only when some phrase was not heard, in the phrases' order.
  if (notHeard) {
    h += "<h2>Not heard</h2><div class='panel'><table>";
    for (const Phrase& p : f.phrases)
      if (!p.heard)
        h += "<tr><td class='t'>" + clockText(p.t) + "</td><td>\u201c" + escapeHtml(p.text) +
             "\u201d<br><span "
             "class='note'>" +
             escapeHtml(p.why) + "</span></td></tr>";
    h += "</table></div>";
  }
  h += "</div></div>\n</main></body></html>\n";
  return h;
}

}  // namespace tvx::report
