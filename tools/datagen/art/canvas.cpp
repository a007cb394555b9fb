/*
 * Turns vector shapes and a continuous tone field into palette indices. Shapes collect in a Path
 * as plain drawing commands, Coverage replays them into cairo to get a mask of W * H fractions,
 * and the mask either blends tone into a Tone or pins exact indices in a Fixed. Quantise comes
 * last and maps the tone, apart from pinned pixels, onto a ramp. Text goes through FreeType faces
 * cached for the process and shared by measuring and drawing.
 */
#include "art/canvas.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "dmath.h"

namespace datagen::art {

namespace {

// One FreeType library and face per font file, for the life of the process.
FT_Library Library() {
  // If the start throws, the static stays uninitialised and the next call tries again.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType cannot start");
    return l;
  }();
  return lib;
}
FT_Face Face(const char* file) {
  static std::map<std::string, FT_Face> faces;
  auto it = faces.find(file);
  if (it != faces.end()) return it->second;
  FT_Face f = nullptr;
  if (FT_New_Face(Library(), file, 0, &f) != 0) {
    throw std::runtime_error(std::string("cannot open font ") + file + " (install fonts-dejavu-core)");
  }
  // Stored only after a successful open, so a failed font is tried afresh next time.
  faces[file] = f;
  return f;
}

// Carries state through FreeType's C callbacks. Outline units are 1/64 pixel with y pointing up,
// hence the division and the minus sign in Y. xs stretches x alone.
struct OutlineSink {
  Path* path;
  double ox, oy, scale, xs;
  double X(const FT_Vector* v) const { return ox + v->x / 64.0 * scale * xs; }
  double Y(const FT_Vector* v) const { return oy - v->y / 64.0 * scale; }
  // The current point in picture coordinates. FreeType does not pass it to the callbacks, and
  // conic_to needs it as the curve's start, so each callback must update it.
  double lx = 0, ly = 0;
};

}  // namespace

Path& Path::MoveTo(double x, double y) {
  cmds_.push_back({'M', {x, y}});
  return *this;
}
Path& Path::LineTo(double x, double y) {
  cmds_.push_back({'L', {x, y}});
  return *this;
}
Path& Path::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  cmds_.push_back({'C', {x1, y1, x2, y2, x3, y3}});
  return *this;
}
Path& Path::Close() {
  cmds_.push_back({'Z', {}});
  return *this;
}
// Works on copies of the commands, so this path is unchanged. Curves have only their control
// points moved, which is exact for scaling, rotation and shifts but approximate for a bending f.
Path Path::Mapped(const std::function<std::pair<double, double>(double, double)>& f) const {
  Path out;
  for (Cmd c : cmds_) {
    const int points = c.op == 'C' ? 3 : c.op == 'Z' ? 0 : 1;
    for (int i = 0; i < points; ++i) std::tie(c.v[2 * i], c.v[2 * i + 1]) = f(c.v[2 * i], c.v[2 * i + 1]);
    out.cmds_.push_back(c);
  }
  return out;
}
// Four cubic quarter arcs, from the rightmost point through the bottom: clockwise on screen, the
// winding Stroke relies on.
Path& Path::Ellipse(double cx, double cy, double rx, double ry) {
  const double k = 0.5522847498;
  MoveTo(cx + rx, cy);
  CurveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  CurveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  CurveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  CurveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  return Close();
}
Path& Path::Rect(double x, double y, double w, double h) {
  MoveTo(x, y).LineTo(x + w, y).LineTo(x + w, y + h).LineTo(x, y + h);
  return Close();
}
Path& Path::Polygon(const std::vector<std::pair<double, double>>& pts) {
  if (pts.empty()) return *this;
  MoveTo(pts[0].first, pts[0].second);
  for (std::size_t i = 1; i < pts.size(); ++i) LineTo(pts[i].first, pts[i].second);
  return Close();
}
Path& Path::Blob(const std::vector<std::pair<double, double>>& p) {
  const std::size_t n = p.size();
  if (n < 3) return Polygon(p);
  MoveTo(p[0].first, p[0].second);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p0 = p[(i + n - 1) % n];
    const auto& p1 = p[i];
    const auto& p2 = p[(i + 1) % n];
    const auto& p3 = p[(i + 2) % n];
    // The curve runs from p1 to p2, its handles a sixth of the chord between each end's
    // neighbours. With x values 0, 6, 12, 18 the handles fall at 8 and 10. Neighbouring pieces
    // share a tangent, so the joints are smooth.
    CurveTo(p1.first + (p2.first - p0.first) / 6, p1.second + (p2.second - p0.second) / 6,
            p2.first - (p3.first - p1.first) / 6, p2.second - (p3.second - p1.second) / 6, p2.first, p2.second);
  }
  return Close();
}
Path& Path::Stroke(const std::vector<std::pair<double, double>>& pts, double width) {
  const double h = width / 2;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dx = pts[i + 1].first - pts[i].first, dy = pts[i + 1].second - pts[i].second;
    const double len = dm::Sqrt(dx * dx + dy * dy);
    // Repeated points have no direction and would divide by zero; the discs below still cover
    // them.
    if (len <= 0) continue;
    const double nx = -dy / len * h, ny = dx / len * h;
    // Each quad wound clockwise on screen, like Ellipse, so the non-zero rule unites them.
    MoveTo(pts[i].first - nx, pts[i].second - ny);
    LineTo(pts[i + 1].first - nx, pts[i + 1].second - ny);
    LineTo(pts[i + 1].first + nx, pts[i + 1].second + ny);
    LineTo(pts[i].first + nx, pts[i].second + ny);
    Close();
  }
  // End points get discs too, so the ends are round and a single point becomes a dot. The line is
  // not joined up: repeat the first point for a closed outline.
  for (const auto& p : pts) Ellipse(p.first, p.second, h, h);
  return *this;
}

// The face always gets a 64 pixel em, whatever px is, so callers must multiply by px / 64
// themselves. At px 32 an advance of 2560 units is 40 pixels, scaled to 20.
static FT_Face SizedFace(const char* file, double px) {
  FT_Face f = Face(file);
  // Outlines at a fixed em of 2048/64 units, scaled by us: no hinting, exact for any size.
  FT_Set_Char_Size(f, 0, 64 * 64, 72, 72);
  (void)px;
  return f;
}

// Must advance exactly as Path::Text does, or centred text drifts. The spacing after the last
// character is taken off again, and xs does not stretch spacing.
double TextWidth(const std::string& text, const char* file, double px, double spacing, double xs) {
  FT_Face f = SizedFace(file, px);
  const double scale = px / 64.0;
  double w = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(f, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    w += f->glyph->advance.x / 64.0 * scale * xs + spacing;
  }
  return w - spacing;
}

Path& Path::Text(const std::string& text, const char* file, double px, double x, double y, double spacing, double xs) {
  FT_Face f = SizedFace(file, px);
  const double scale = px / 64.0;
  OutlineSink sink{this, x, y, scale, xs};
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    s->path->MoveTo(s->X(to), s->Y(to));
    s->lx = s->X(to);
    s->ly = s->Y(to);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    s->path->LineTo(s->X(to), s->Y(to));
    s->lx = s->X(to);
    s->ly = s->Y(to);
    return 0;
  };
  // Cairo has only cubic curves, so the quadratic is raised in degree: each new handle lies two
  // thirds of the way from an end to the single control point. Start 0, control 3 and end 6 give 2
  // and 4.
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    const double cx = s->X(c), cy = s->Y(c), tx = s->X(to), ty = s->Y(to);
    s->path->CurveTo(s->lx + 2.0 / 3 * (cx - s->lx), s->ly + 2.0 / 3 * (cy - s->ly), tx + 2.0 / 3 * (cx - tx),
                     ty + 2.0 / 3 * (cy - ty), tx, ty);
    s->lx = tx;
    s->ly = ty;
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    s->path->CurveTo(s->X(c1), s->Y(c1), s->X(c2), s->Y(c2), s->X(to), s->Y(to));
    s->lx = s->X(to);
    s->ly = s->Y(to);
    return 0;
  };
  // Each byte is one character code; unsigned keeps codes above 127 from turning negative. A
  // character that fails to load is skipped without moving the pen, as in TextWidth.
  for (unsigned char ch : text) {
    if (FT_Load_Char(f, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink);
      Close();
    }
    sink.ox += f->glyph->advance.x / 64.0 * scale * xs + spacing;
  }
  return *this;
}

// Draws at ss times the size with hard edges, then counts the covered samples in each ss by ss
// block. With ss = 3 the steps are ninths: 5 samples give 0.56 and pass a 0.5 threshold, 4 give
// 0.44 and do not.
Mask Coverage(const Path& path, int ss) {
  const int sw = W * ss, sh = H * ss;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, sw, sh);
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Non-zero winding merges overlapping parts wound the same way; under even-odd, the overlaps of
  // a Stroke would become holes.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (const auto& c : path.cmds()) {
    switch (c.op) {
      case 'M':
        cairo_move_to(cr, c.v[0] * ss, c.v[1] * ss);
        break;
      case 'L':
        cairo_line_to(cr, c.v[0] * ss, c.v[1] * ss);
        break;
      case 'C':
        cairo_curve_to(cr, c.v[0] * ss, c.v[1] * ss, c.v[2] * ss, c.v[3] * ss, c.v[4] * ss, c.v[5] * ss);
        break;
      case 'Z':
        cairo_close_path(cr);
        break;
    }
  }
  cairo_fill(cr);
  // Pending drawing must reach memory before the bytes are read. They belong to the surface, so it
  // is destroyed only after the loop.
  cairo_surface_flush(surf);
  const unsigned char* data = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  Mask m(W * H, 0.0f);
  const float norm = 1.0f / (ss * ss);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int sum = 0;
      for (int j = 0; j < ss; ++j) {
        // Rows are stride bytes apart, which may exceed sw because cairo pads them.
        const unsigned char* row = data + (y * ss + j) * stride + x * ss;
        for (int i = 0; i < ss; ++i) sum += row[i] ? 1 : 0;
      }
      m[y * W + x] = sum * norm;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  return m;
}

float Tone::Sample(int x, int y) const {
  x = x < 0 ? 0 : x >= W ? W - 1 : x;
  y = y < 0 ? 0 : y >= H ? H - 1 : y;
  return v_[y * W + x];
}

// Writes in place, row by row, so an f that reads this tone elsewhere sees new values above and to
// the left, old ones beyond.
void Tone::Apply(const std::function<float(int, int, float)>& f) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) v_[y * W + x] = f(x, y, v_[y * W + x]);
}

void Tone::Paint(const Mask& m, float value, float alpha) {
  for (int i = 0; i < W * H; ++i) {
    const float a = m[i] * alpha;
    // Moves the old tone towards value by the fraction a: 0.2 towards 1 at 0.5 gives 0.6.
    if (a > 0) v_[i] += (value - v_[i]) * a;
  }
}

void Tone::Paint(const Mask& m, const std::function<float(int, int)>& f, float alpha) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float a = m[y * W + x] * alpha;
      // f is called only where the mask has some coverage, so it need not be meaningful elsewhere.
      if (a > 0) v_[y * W + x] += (f(x, y) - v_[y * W + x]) * a;
    }
}

// Each pass averages along rows into tmp, then along columns back into v_. Edge pixels repeat
// beyond the border, so an even tone stays even there.
void Tone::Blur(int r) {
  if (r <= 0) return;
  std::vector<float> tmp(W * H);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int k = -r; k <= r; ++k) s += Sample(x + k, y);
        tmp[y * W + x] = s / (2 * r + 1);
      }
    }
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int k = -r; k <= r; ++k) {
          const int yy = y + k < 0 ? 0 : y + k >= H ? H - 1 : y + k;
          s += tmp[yy * W + x];
        }
        v_[y * W + x] = s / (2 * r + 1);
      }
    }
  }
}

void Tone::Stars(int count, std::uint32_t seed, float lo, float hi, const std::function<bool(int, int)>& where) {
  Rng rng(seed);
  for (int i = 0; i < count; ++i) {
    const int x = rng.Below(W), y = rng.Below(H);
    const double u = rng.Uniform();
    // Cubing u favours faint stars: u = 0.5 adds only an eighth of the range above lo.
    const float b = static_cast<float>(lo + (hi - lo) * u * u * u);
    // Tested after the draws, so rejecting one star leaves the later ones where they were.
    // Rejected stars still use up count.
    if (where && !where(x, y)) continue;
    float& p = at(x, y);
    if (b > p) p = b;
    if (u > 0.93) {  // the bright few get a small cross
      const float h = b * 0.6f;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int xx = x + dx, yy = y + dy;
        if (xx >= 0 && xx < W && yy >= 0 && yy < H && at(xx, yy) < h) at(xx, yy) = h;
      }
    }
  }
}

// A later call overrides an earlier one where their masks overlap.
void SetFixed(Fixed& f, const Mask& m, std::int16_t index, float threshold) {
  for (int i = 0; i < W * H; ++i)
    if (m[i] >= threshold) f[i] = index;
}

void Quantise(const Tone& t, const Quantiser& q, double detail, Picture& out, const Fixed* fixed) {
  const int n = static_cast<int>(q.ramp.size());
  detail = dm::Clamp(detail, 0, 1);
  // Below 0.3 the ramp thins out towards min_levels.
  int levels = n;
  // With 26 ramp entries, min_levels 3 and detail 0.15, this gives 3 + 11 = 14 levels.
  if (detail < 0.3) {
    levels = q.min_levels + static_cast<int>((n - q.min_levels) * (detail / 0.3));
    if (levels > n) levels = n;
    if (levels < 2) levels = 2;
  }
  // Rises from 0 to half strength at detail 0.3, then to full at 1; both halves meet at 0.5, so
  // there is no jump.
  const double dith = q.dither * (detail < 0.3 ? detail / 0.3 * 0.5 : 0.5 + 0.5 * (detail - 0.3) / 0.7);
  const double grain = q.grain * detail;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x;
      if (fixed && (*fixed)[i] >= 0) {
        out.pixels[i] = static_cast<std::uint8_t>((*fixed)[i]);
        continue;
      }
      double v = dm::Clamp(t.data()[i], 0, 1) * (levels - 1);
      // Both offsets are measured in levels and added before rounding, so they decide which
      // neighbouring level a pixel takes.
      v += (dm::Bayer(x, y) - 0.5) * dith;
      v += (Hash(x, y, q.seed) - 0.5) * grain;
      int l = static_cast<int>(dm::Floor(v + 0.5));
      l = l < 0 ? 0 : l >= levels ? levels - 1 : l;
      // Spreads the levels over the whole ramp, keeping both ends: with 14 levels on 26 entries,
      // level 0 maps to 0, 6 to 11 and 13 to 25.
      const int idx = levels == 1 ? 0 : l * (n - 1) / (levels - 1);
      out.pixels[i] = q.ramp[idx];
    }
  }
}

}  // namespace datagen::art
