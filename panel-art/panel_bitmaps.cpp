// The crew panels' bitmaps, drawn with cairo: each panel is a list of widgets (labels, buttons, field
// windows, lamp sockets, screws, arrows) placed at the same pixels as the panel's mouse areas and
// elements, drawn once plain and once lit for the lit background.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "panel-art/panel_art.h"

namespace tvx::panelart {
namespace {

// Chooses the drawing routine in drawWidget. What w and h mean depends on the kind: for Title and
// Label, h is the font size, not the box height.
enum class Kind {
  Title,
  SubTitle,
  Label,
  Button,
  ButtonText,
  Window,
  Socket,
  Screw,
  ArrowLeft,
  ArrowRight,
  Hint
};

// One thing painted on a panel, in panel pixels from the bitmap's top left. Only Title, SubTitle,
// Label, ButtonText and Hint read text; the other kinds carry nullptr.
struct Widget {
  Kind kind;
  double x, y, w, h;
  const char* text;
};

// ---- colours ----
struct Rgb {
  double r, g, b;
};
// The panel background runs top to bottom from the Top colour to the Bottom colour (panelBase);
// the Lit pair replaces them on lit backgrounds.
constexpr Rgb kPanelTop{0.235, 0.255, 0.275};
constexpr Rgb kPanelBottom{0.165, 0.180, 0.195};
constexpr Rgb kLitPanelTop{0.270, 0.260, 0.235};
constexpr Rgb kLitPanelBottom{0.200, 0.190, 0.170};
constexpr Rgb kLabel{0.80, 0.82, 0.84};
// Lit lettering, its glow, lit arrows and lit hints and subtitles all take this colour.
constexpr Rgb kLitLabel{1.00, 0.84, 0.48};
constexpr Rgb kHintColour{0.55, 0.58, 0.60};

// The only family the bitmaps ask for; the glyphs come from whatever font fontconfig resolves for
// it, so the pixels depend on the fonts installed.
const char* const kLabelFamily = "DejaVu Sans Condensed";

void setRgb(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Traces the outline clockwise from the top-right corner as four quarter arcs. cairo_new_sub_path
// keeps a current point left by earlier drawing from being joined to the first arc. r is meant to
// be no more than half of w and h.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Text centred in a box (or from its left edge), hanging from the box's top.
void text(cairo_t* cr, const char* s, double x, double y, double w, double size, bool bold, bool centre) {
  // y is the top of the box, and the baseline goes at y plus the font's ascent. Centring uses the
  // advance width, not the inked extents, and nothing is clipped to w. Both coordinates are
  // rounded to whole pixels; e.g. x 80, w 232 and an advance of 100 put the pen at 146.
  cairo_select_font_face(cr, kLabelFamily, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, s, &te);
  double tx = centre ? x + (w - te.x_advance) / 2 : x;
  cairo_move_to(cr, std::round(tx), std::round(y + fe.ascent));
  cairo_show_text(cr, s);
}

// Always bold. When lit, four copies at a quarter alpha, each shifted 0.7 px along one diagonal,
// are drawn first so the glow lies under the solid text.
void labelText(cairo_t* cr, const Widget& wd, double size, bool lit, bool centre) {
  if (lit) {  // a soft glow behind lit lettering
    setRgb(cr, kLitLabel, 0.25);
    for (double dx : {-1.0, 1.0})
      for (double dy : {-1.0, 1.0}) {
        cairo_save(cr);
        cairo_translate(cr, dx * 0.7, dy * 0.7);
        text(cr, wd.text, wd.x, wd.y, wd.w, size, true, centre);
        cairo_restore(cr);
      }
  }
  setRgb(cr, lit ? kLitLabel : kLabel);
  text(cr, wd.text, wd.x, wd.y, wd.w, size, true, centre);
}

// Paints the gradient over the whole target, then a one-pixel bevel. The lines sit on half-pixel
// centres so each 1-px stroke covers exactly one pixel row or column instead of blurring over two.
void panelBase(cairo_t* cr, int w, int h, bool lit) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  Rgb top = lit ? kLitPanelTop : kPanelTop, bottom = lit ? kLitPanelBottom : kPanelBottom;
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  // bevel: light top and left, dark bottom and right
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_move_to(cr, 0.5, h - 0.5);
  cairo_line_to(cr, 0.5, 0.5);
  cairo_line_to(cr, w - 0.5, 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_move_to(cr, w - 0.5, 0.5);
  cairo_line_to(cr, w - 0.5, h - 0.5);
  cairo_line_to(cr, 0.5, h - 0.5);
  cairo_stroke(cr);
}

void button(cairo_t* cr, const Widget& wd) {
  // The half-pixel inset and one-pixel shrink put the outer stroke exactly on the box's edge
  // pixels. The gradient spans the button's own height, so every button shades the same whatever
  // its y.
  double x = wd.x + 0.5, y = wd.y + 0.5, w = wd.w - 1, h = wd.h - 1;
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.36, 0.38, 0.41);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.20, 0.21, 0.23);
  roundedRect(cr, x, y, w, h, 3);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_stroke(cr);
  // A faint lighter rim one pixel inside the dark outline.
  roundedRect(cr, x + 1, y + 1, w - 2, h - 2, 2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_stroke(cr);
}

void window(cairo_t* cr, const Widget& wd) {
  // A dark one-pixel frame just outside the box, with the box itself black; an element the size of
  // the box covers exactly the black part.
  cairo_rectangle(cr, wd.x - 1, wd.y - 1, wd.w + 2, wd.h + 2);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
  cairo_fill(cr);
  cairo_rectangle(cr, wd.x, wd.y, wd.w, wd.h);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.22);  // the recess catches light on its lower edge
  // At +1.5 the highlight lands on the pixel row below the frame and on the pixel column to its
  // right, not on the frame itself.
  cairo_move_to(cr, wd.x - 1, wd.y + wd.h + 1.5);
  cairo_line_to(cr, wd.x + wd.w + 1.5, wd.y + wd.h + 1.5);
  cairo_line_to(cr, wd.x + wd.w + 1.5, wd.y - 1);
  cairo_stroke(cr);
}

// An unlit lamp: where the light element sits when it is shown.
void socket(cairo_t* cr, const Widget& wd) {
  // For a 17-px socket the centre is x + 8.5, r = 7, and the dark ring reaches radius 8. drawLight
  // gives a 17-px bitmap the same radius 7, so a light drawn at the same spot covers the face but
  // leaves the ring showing.
  double cx = wd.x + wd.w / 2, cy = wd.y + wd.h / 2, r = wd.w / 2 - 1.5;
  cairo_arc(cr, cx, cy, r + 1, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  cairo_fill(cr);
  // The gradient's inner circle sits 2 px up and left of centre, so the face is brightest toward
  // its top left.
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - 2, cy - 2, 1, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.22, 0.30, 0.24);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.07, 0.11, 0.08);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void screw(cairo_t* cr, const Widget& wd) {
  // The radius is the shorter side less 2. The main panel's 26 by 30 screw gets r = 11, a slot
  // width of 2.75 and slot arms reaching 6.05 px from the centre along each diagonal.
  double cx = wd.x + wd.w / 2, cy = wd.y + wd.h / 2, r = std::min(wd.w, wd.h) / 2 - 2;
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, 1, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.75, 0.76, 0.78);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.32, 0.33, 0.35);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_set_line_width(cr, std::max(1.5, r / 4));  // a cross slot
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.9);
  double s = r * 0.55;
  cairo_move_to(cr, cx - s, cy - s);
  cairo_line_to(cr, cx + s, cy + s);
  cairo_move_to(cr, cx + s, cy - s);
  cairo_line_to(cr, cx - s, cy + s);
  cairo_stroke(cr);
}

// Draws a plain button, then a filled triangle with its tip toward the named side. s is 28% of the
// width, so a 20-px arrow gets a triangle 11.2 px wide and tall around the centre.
void arrow(cairo_t* cr, const Widget& wd, bool left, bool lit) {
  button(cr, wd);
  double cx = wd.x + wd.w / 2, cy = wd.y + wd.h / 2, s = wd.w * 0.28;
  cairo_move_to(cr, cx + (left ? s : -s), cy - s);
  cairo_line_to(cr, cx + (left ? -s : s), cy);
  cairo_line_to(cr, cx + (left ? s : -s), cy + s);
  cairo_close_path(cr);
  setRgb(cr, lit ? kLitLabel : kLabel);
  cairo_fill(cr);
}

void drawWidget(cairo_t* cr, const Widget& wd, bool lit) {
  // Without this, the first arc of a following socket or screw would start with a line drawn from
  // where the last text ended.
  cairo_new_path(cr);  // text leaves a current point behind
  switch (wd.kind) {
    // Titles start at the box's left edge and Labels are centred; for both, h is the font size.
    case Kind::Title: labelText(cr, wd, wd.h, lit, false); break;
    case Kind::Label: labelText(cr, wd, wd.h, lit, true); break;
    // Hints are centred and subtitles left-aligned, both in regular weight; when lit they take the
    // lit colour at 0.8 alpha.
    case Kind::Hint:
    case Kind::SubTitle:
      setRgb(cr, lit ? kLitLabel : kHintColour, lit ? 0.8 : 1.0);
      text(cr, wd.text, wd.x, wd.y, wd.w, wd.h, false, wd.kind == Kind::Hint);
      break;
    case Kind::Button: button(cr, wd); break;
    case Kind::ButtonText: {
      button(cr, wd);
      // The caption is a 10-px label centred in the button's height and raised one pixel. For a
      // 22-px button it starts 5 px down; for a 29-px one, 8.5.
      Widget t{Kind::Label, wd.x, wd.y + (wd.h - 10) / 2 - 1, wd.w, 10, wd.text};
      labelText(cr, t, 10, lit, true);
      break;
    }
    case Kind::Window: window(cr, wd); break;
    case Kind::Socket: socket(cr, wd); break;
    case Kind::Screw: screw(cr, wd); break;
    case Kind::ArrowLeft: arrow(cr, wd, true, lit); break;
    case Kind::ArrowRight: arrow(cr, wd, false, lit); break;
  }
}

// ---- the panels, in panel pixels ----

// clang-format off
constexpr Widget kMainPanel[] = {
    {Kind::Title, 8, 13, 46, 12, "TARVEX"},
    {Kind::Title, 8, 29, 46, 10, "J41 CREW"},
    {Kind::Label, 80, 3, 232, 10, "FLIGHT PHASE"},
    {Kind::ArrowLeft, 56, 20, 20, 20, nullptr},
    {Kind::Window, 80, 17, 232, 25, nullptr},
    {Kind::ArrowRight, 318, 20, 20, 20, nullptr},
    {Kind::Hint, 80, 45, 232, 9, "WHEEL: BRIGHTNESS"},
    {Kind::Label, 384, 6, 44, 10, "VOICE"},
    {Kind::Button, 387, 20, 38, 22, nullptr},
    {Kind::Socket, 398, 23, 17, 17, nullptr},
    {Kind::Label, 432, 6, 44, 10, "DSP"},
    {Kind::Button, 435, 20, 38, 22, nullptr},
    {Kind::Socket, 446, 23, 17, 17, nullptr},
    {Kind::Label, 478, 6, 44, 10, "HS"},
    {Kind::Button, 481, 20, 38, 22, nullptr},
    {Kind::Socket, 492, 23, 17, 17, nullptr},
    {Kind::Label, 543, 6, 27, 10, "FA"},
    {Kind::Button, 545, 20, 23, 23, nullptr},
    {Kind::Socket, 548, 23, 17, 17, nullptr},
    {Kind::Label, 569, 6, 27, 10, "CFG"},
    {Kind::Button, 571, 20, 23, 23, nullptr},
    {Kind::Label, 595, 6, 27, 10, "CAB"},
    {Kind::Button, 597, 20, 23, 23, nullptr},
    {Kind::Socket, 601, 23, 17, 17, nullptr},
    {Kind::Label, 621, 6, 27, 10, "HM"},
    {Kind::Button, 623, 20, 23, 23, nullptr},
    {Kind::Label, 647, 6, 27, 10, "LK"},
    {Kind::Button, 649, 20, 23, 23, nullptr},
    {Kind::Label, 673, 6, 27, 10, "LT"},
    {Kind::Button, 675, 20, 23, 23, nullptr},
    {Kind::Socket, 679, 23, 17, 17, nullptr},
    {Kind::Screw, 703, 14, 26, 30, nullptr},
};
// clang-format on

// clang-format off
constexpr Widget kPreflight[] = {
    {Kind::Title, 24, 14, 180, 14, "PREFLIGHT"}, {Kind::SubTitle, 24, 34, 180, 9, "TURNAROUND TIMER"},
    {Kind::Window, 233, 16, 62, 22, nullptr},    {Kind::Label, 219, 44, 90, 10, "MIN TO DEP"},
    {Kind::Button, 324, 11, 29, 29, nullptr},    {Kind::Socket, 330, 17, 17, 17, nullptr},
    {Kind::Label, 314, 44, 49, 10, "RUN PF"},    {Kind::ButtonText, 393, 11, 29, 29, "FF"},
    {Kind::Label, 383, 44, 49, 10, "-1 MIN"},    {Kind::Screw, 814, 10, 45, 45, nullptr},
    {Kind::Hint, 744, 26, 66, 9, "CLOSE"},
};
// clang-format on

// clang-format off
constexpr Widget kAudioSetup[] = {
    {Kind::Title, 24, 14, 180, 14, "AUDIO SET-UP"},
    {Kind::SubTitle, 24, 34, 180, 9, "CLICK L/R OR WHEEL"},
    {Kind::Window, 233, 23, 62, 22, nullptr},
    {Kind::Label, 219, 50, 90, 10, "CREW REGION"},
    {Kind::Window, 328, 23, 62, 22, nullptr},
    {Kind::Label, 314, 50, 90, 10, "VOLUME"},
    {Kind::Window, 411, 23, 373, 22, nullptr},
    {Kind::Label, 569, 50, 52, 10, "HEADSET"},
    {Kind::Hint, 411, 8, 373, 9, "HEADSET DEVICE (CLICK LABEL TO HIDE)"},
    {Kind::ButtonText, 814, 48, 42, 17, "CLOSE"},
};
// clang-format on

// clang-format off
constexpr Widget kPushback[] = {
    {Kind::Title, 24, 14, 180, 14, "START-CREW"}, {Kind::SubTitle, 24, 34, 180, 9, "PUSHBACK"},
    {Kind::Window, 233, 14, 62, 22, nullptr},     {Kind::Label, 219, 42, 90, 10, "PB REQ"},
    {Kind::Window, 328, 14, 62, 22, nullptr},     {Kind::Label, 314, 42, 90, 10, "DIST"},
    {Kind::Window, 430, 14, 62, 22, nullptr},     {Kind::Label, 416, 42, 90, 10, "UNITS"},
    {Kind::Window, 531, 14, 62, 22, nullptr},     {Kind::Label, 517, 42, 90, 10, "TAIL"},
    {Kind::Window, 629, 14, 62, 22, nullptr},     {Kind::Label, 615, 42, 90, 10, "ANGLE"},
};
// clang-format on

// clang-format off
constexpr Widget kFlightData[] = {
    {Kind::Title, 24, 14, 180, 14, "FLIGHT DATA"}, {Kind::SubTitle, 24, 34, 180, 9, "APPROACH MINIMUMS"},
    {Kind::Window, 233, 13, 62, 22, nullptr},      {Kind::Label, 219, 42, 90, 10, "APP TYPE"},
    {Kind::Window, 328, 13, 62, 22, nullptr},      {Kind::Label, 314, 42, 90, 10, "MDA"},
};
// clang-format on

// clang-format off
constexpr Widget kSwitcher[] = {
    {Kind::Screw, 1, 14, 30, 30, nullptr},
    {Kind::ButtonText, 47, 20, 34, 22, "MA"},
    {Kind::ButtonText, 88, 20, 34, 22, "C-CO"},
    {Kind::ButtonText, 131, 20, 34, 22, "C-PD"},
    {Kind::ButtonText, 173, 20, 34, 22, "FMS"},
    {Kind::ButtonText, 217, 20, 34, 22, "F-FC"},
    {Kind::ButtonText, 262, 20, 34, 22, "F-ST"},
    {Kind::ButtonText, 304, 20, 33, 22, "F-PD"},
    {Kind::ButtonText, 340, 20, 34, 22, "OVH"},
    {Kind::ButtonText, 391, 20, 34, 22, "JMP"},
    {Kind::ButtonText, 473, 23, 34, 22, "MAIN"},
    {Kind::ButtonText, 516, 20, 34, 22, "CFG"},
    {Kind::Label, 45, 4, 382, 10, "AIRCRAFT PANELS"},
    {Kind::Label, 471, 4, 81, 10, "CREW"},
    {Kind::Screw, 560, 14, 30, 30, nullptr},
};
// clang-format on

struct WidgetList {
  // Points at one of the static widget arrays without owning it. An empty list (null pointer,
  // count 0), as the non-panel rows carry, draws no widgets.
  const Widget* widgets;
  size_t count;
};
// Takes the count from the array's type, so a table row cannot pair an array with a wrong length.
template <size_t N>
constexpr WidgetList list(const Widget (&w)[N]) {
  return {w, N};
}

void drawPanel(cairo_t* cr, int w, int h, WidgetList widgets, bool lit) {
  // Widgets are painted in array order, so later ones cover earlier ones; each Socket listed after
  // its Button sits on top of that button.
  panelBase(cr, w, h, lit);
  for (size_t i = 0; i < widgets.count; ++i) drawWidget(cr, widgets.widgets[i], lit);
}

// A lit lamp filling the bitmap. Outside the circle the zeroed surface stays transparent, so only
// the lamp face covers what lies beneath. A 17-px bitmap gives centre 8.5 and r = 7.
void drawLight(cairo_t* cr, int w, int h) {
  double cx = w / 2.0, cy = h / 2.0, r = w / 2.0 - 1.5;
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - 1.5, cy - 1.5, 0.5, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.85, 1.0, 0.85);
  cairo_pattern_add_color_stop_rgb(p, 0.45, 0.20, 0.95, 0.35);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.45, 0.12);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Draws the unlit panel base, then a rounded face inset 1.5 px with a grey outline and a 13-px
// centred label; for the 47-px icons the label box starts at y 16.5.
void drawIcon(cairo_t* cr, int w, int h, const char* label) {
  panelBase(cr, w, h, false);
  roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 6);
  cairo_set_source_rgb(cr, 0.18, 0.20, 0.22);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.60);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Widget t{Kind::Label, 0, h / 2.0 - 7, static_cast<double>(w), 13, label};
  labelText(cr, t, 13, false, true);
}

// The ground crew's marshaller panel: a button at each of its mouse areas (the sequence indicators
// are drawn over five of them), a screw at each corner control.
// clang-format off
constexpr Widget kMarshaller[] = {
    {Kind::SubTitle, 47, 8, 300, 10, "GROUND CREW"},   {Kind::ButtonText, 47, 30, 60, 60, "CHOCKS IN"},
    {Kind::ButtonText, 121, 30, 60, 60, "CHOCKS OUT"}, {Kind::ButtonText, 197, 30, 60, 60, "ENG 1"},
    {Kind::ButtonText, 271, 30, 60, 60, "ENG 2"},      {Kind::ButtonText, 346, 30, 60, 60, "GPU CON"},
    {Kind::ButtonText, 422, 30, 60, 60, "GPU DISC"},   {Kind::ButtonText, 494, 30, 60, 60, "WAVE OFF"},
    {Kind::ButtonText, 570, 30, 60, 60, "LIGHT"},      {Kind::Screw, 3, 25, 35, 35, nullptr},
    {Kind::Screw, 640, 40, 30, 30, nullptr},
};
// clang-format on

// A ground-crew sequence indicator over its button: the button and its label, and four progress
// lamps along the bottom, `frame` of them lit (frame 0: at rest; 1 to 4: the sequence under way, the
// button rimmed).
constexpr int kIndicatorLamps = 4;
// Drawn at the bitmap's own size: the button fills the bitmap, and its rounded corners stay
// transparent.
void drawIndicator(cairo_t* cr, int w, int h, const char* label, int frame, bool lit) {
  const Widget face{Kind::Button, 0, 0, static_cast<double>(w), static_cast<double>(h), nullptr};
  button(cr, face);
  // The label's words one under the other: "CHOCKS OUT" is wider than the button.
  const std::string words = label;
  // Splits at each space. "CHOCKS OUT" puts CHOCKS at y 9 and OUT at y 22. A label with no space
  // gives one line, and two spaces in a row give an empty line.
  for (size_t start = 0, line = 0; start < words.size(); ++line) {
    size_t end = std::min(words.find(' ', start), words.size());
    const std::string word = words.substr(start, end - start);
    Widget t{Kind::Label, 0, 9.0 + 13.0 * line, static_cast<double>(w), 10, word.c_str()};
    labelText(cr, t, 10, lit, true);
    start = end + 1;
  }
  // Frames 1 to 4 add an amber 2-px rim just inside the edge.
  if (frame > 0) {
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 3);
    cairo_set_source_rgb(cr, 0.95, 0.70, 0.20);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  // Four lamps at equal pitch, w/5 apart. For the 60-px indicators the centres are at x 12, 24, 36
  // and 48, at y 47.5, with radius 4.
  const double pitch = w / (kIndicatorLamps + 1.0), y = h - 12.5;
  for (int i = 0; i < kIndicatorLamps; ++i) {
    cairo_arc(cr, pitch * (i + 1), y, 4, 0, 2 * M_PI);
    // Lamp i is lit when i is below frame: frame 0 leaves all four dark, frame 2 lights the lamps
    // at 12 and 24, and any frame of 4 or more lights all four.
    if (i < frame)
      cairo_set_source_rgb(cr, 0.25, 0.95, 0.35);
    else
      cairo_set_source_rgb(cr, 0.07, 0.11, 0.08);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.03, 0.03, 0.03);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

// Clear leaves the zeroed bitmap fully transparent; Black paints it opaque black.
enum class Art { Panel, LitPanel, Black, Light, Icon, Clear, Indicator, LitIndicator };

// One bitmap: its id, its pixel size and how drawBitmap fills it. Only the panel arts use widgets,
// only icons and indicators use label, and only indicators use frame.
struct BitmapRow {
  uint32_t id;
  int32_t width, height;
  Art art;
  WidgetList widgets;  // panels
  const char* label;   // icons, indicators
  int frame = 0;       // indicators: progress lamps lit
};

// One row per bitmap, ascending by id.
// clang-format off
const BitmapRow kBitmaps[] = {
    {4096, 681, 110, Art::Panel, list(kMarshaller), nullptr},  // the ground crew's Marshaller
    {4112, 681, 110, Art::LitPanel, list(kMarshaller), nullptr},
    {4113, 47, 47, Art::Icon, {}, "GND"},  // the ground crew's Icon
    {4352, 47, 47, Art::Icon, {}, "AUD"},  // Tarvex_Audio
    {4368, 47, 47, Art::Icon, {}, "TVX"},  // Tarvex_Icon
    {4401, 740, 57, Art::Panel, list(kMainPanel), nullptr},
    {4402, 740, 57, Art::LitPanel, list(kMainPanel), nullptr},
    {4403, 232, 25, Art::Black, {}, nullptr},
    {4404, 17, 17, Art::Light, {}, nullptr},
    {4448, 47, 47, Art::Icon, {}, "VOX"},  // Tarvex_VoiceMain
    {4464, 866, 62, Art::Panel, list(kPreflight), nullptr},
    {4465, 866, 62, Art::LitPanel, list(kPreflight), nullptr},
    {4466, 866, 62, Art::Clear, {}, nullptr},
    {4608, 866, 66, Art::Panel, list(kAudioSetup), nullptr},
    {4609, 866, 66, Art::LitPanel, list(kAudioSetup), nullptr},
    {4610, 866, 62, Art::Clear, {}, nullptr},
    {4656, 866, 62, Art::Panel, list(kPushback), nullptr},
    {4657, 866, 62, Art::LitPanel, list(kPushback), nullptr},
    {4658, 866, 62, Art::Clear, {}, nullptr},
    {4704, 866, 76, Art::Panel, list(kFlightData), nullptr},
    {4705, 866, 76, Art::LitPanel, list(kFlightData), nullptr},
    {4706, 866, 62, Art::Clear, {}, nullptr},
    {4864, 600, 57, Art::Panel, list(kSwitcher), nullptr},
    // The ground crew's sequence indicators, five frames each, normal and lit, over their buttons.
#define TVX_GROUND_FRAMES(first, art, label) \
  {first, 60, 60, art, {}, label, 0}, {first + 1, 60, 60, art, {}, label, 1}, \
      {first + 2, 60, 60, art, {}, label, 2}, {first + 3, 60, 60, art, {}, label, 3}, \
      {first + 4, 60, 60, art, {}, label, 4}
    TVX_GROUND_FRAMES(8192, Art::Indicator, "CHOCKS IN"),
    TVX_GROUND_FRAMES(12288, Art::LitIndicator, "CHOCKS IN"),
    TVX_GROUND_FRAMES(16384, Art::Indicator, "CHOCKS OUT"),
    TVX_GROUND_FRAMES(20480, Art::LitIndicator, "CHOCKS OUT"),
    TVX_GROUND_FRAMES(24576, Art::Indicator, "GPU CON"),
    TVX_GROUND_FRAMES(28672, Art::LitIndicator, "GPU CON"),
    TVX_GROUND_FRAMES(32768, Art::Indicator, "GPU DISC"),
    TVX_GROUND_FRAMES(36864, Art::LitIndicator, "GPU DISC"),
    TVX_GROUND_FRAMES(36960, Art::Indicator, "WAVE OFF"),
    TVX_GROUND_FRAMES(36976, Art::LitIndicator, "WAVE OFF"),
#undef TVX_GROUND_FRAMES
};
// clang-format on

const BitmapRow* findRow(uint32_t id) {
  // Linear scan of kBitmaps that returns the first row with the id, or null for an unknown id.
  for (const BitmapRow& r : kBitmaps)
    if (r.id == id) return &r;
  return nullptr;
}

bool drawBitmap(const BitmapRow& row, Image* out) {
  // Fills out from scratch: cairo's stride for ARGB32 and zeroed pixels, so anything the art
  // leaves untouched is transparent. The cairo surface writes straight into out->pixels, so that
  // vector must not be resized while s exists.
  out->width = row.width;
  out->height = row.height;
  out->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, row.width);
  out->pixels.assign(static_cast<size_t>(out->stride) * row.height, 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(out->pixels.data(), CAIRO_FORMAT_ARGB32, row.width,
                                                           row.height, out->stride);
  cairo_t* cr = cairo_create(s);
  switch (row.art) {
    case Art::Panel: drawPanel(cr, row.width, row.height, row.widgets, false); break;
    case Art::LitPanel: drawPanel(cr, row.width, row.height, row.widgets, true); break;
    case Art::Black:
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
      break;
    case Art::Light: drawLight(cr, row.width, row.height); break;
    case Art::Icon: drawIcon(cr, row.width, row.height, row.label); break;
    case Art::Clear: break;
    case Art::Indicator: drawIndicator(cr, row.width, row.height, row.label, row.frame, false); break;
    case Art::LitIndicator: drawIndicator(cr, row.width, row.height, row.label, row.frame, true); break;
  }
  // The status is read before the context is destroyed. The flush comes before the surface goes,
  // so all drawing has reached out->pixels.
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  return ok;
}

// Drawn bitmaps by id, used only under gCacheLock: loadPanelBitmap adds to the map, and
// releaseDrawingCaches empties it.
std::mutex gCacheLock;
std::map<uint32_t, Image> gCache;

}  // namespace

const std::vector<uint32_t>& panelBitmapIds() {
  // Built once, on the first call, in kBitmaps order; that order is what makes the list ascending,
  // so the table must stay sorted by id.
  static const std::vector<uint32_t> ids = [] {
    std::vector<uint32_t> v;
    for (const BitmapRow& r : kBitmaps) v.push_back(r.id);
    return v;
  }();
  return ids;
}

// Reads the table only, so nothing is drawn or cached. Either output pointer may be null.
bool panelBitmapSize(uint32_t id, int32_t* width, int32_t* height) {
  const BitmapRow* row = findRow(id);
  if (!row) return false;
  if (width) *width = row->width;
  if (height) *height = row->height;
  return true;
}

bool loadPanelBitmap(uint32_t id, Image* out) {
  const BitmapRow* row = findRow(id);
  if (!row || !out) return false;
  // The lock is held through drawing, so first loads of different ids from several threads run one
  // after another. A failed draw is not cached, so the next call tries again. Success hands out a
  // copy, which the caller may draw into without touching the cache.
  std::lock_guard<std::mutex> lock(gCacheLock);
  auto it = gCache.find(id);
  if (it == gCache.end()) {
    Image image;
    if (!drawBitmap(*row, &image)) return false;
    it = gCache.emplace(id, std::move(image)).first;
  }
  *out = it->second;
  return true;
}

void releaseDrawingCaches() {
  {
    std::lock_guard<std::mutex> lock(gCacheLock);
    gCache.clear();
  }
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace tvx::panelart
