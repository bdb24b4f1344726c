// Draws our own media with QPainter and writes them into the folder given: the still splash
// picture, the animated splash, jet art, cockpit view and turbojet diagram, two button
// icons, two splash sounds and the buttons' hover and click sounds.
//   shell_media <assets folder>
#include <QColor>
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gif_format.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- Small deterministic random numbers ---

struct Rng {
  // Must never become zero: the shifts and XORs in next() would turn zero into zero again, and the
  // sequence would stay there.
  std::uint32_t state;
  // A zero seed is replaced by 1 for that reason. Equal seeds give equal sequences, so a picture
  // or sound drawn from a given seed repeats its random details on the next run.
  explicit Rng(std::uint32_t seed) : state(seed ? seed : 1u) {}
  // One xorshift step. Each of the three lines can be undone, so a state that isn't zero can't
  // become zero, and the new state is itself the random number.
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Keeps the low 24 bits and divides by 2^24, so the result runs from 0 up to but not including
  // 1.
  double uniform() { return (next() & 0xFFFFFF) / double(0x1000000); }
  double range(double a, double b) { return a + (b - a) * uniform(); }
};

// --- Palette reduction and GIF writing ---

// Median cut over a 6-bit-per-channel histogram of all frames; 255 colours, index 255 is
// kept for "unchanged since the previous frame".
class Quantizer {
 public:
  // Builds the palette in one go: count the colours, list the bins in use, cut that list into up
  // to 255 boxes, then average each box. Rows are read as QRgb, so the frames must be in a 32-bit
  // format. There must be at least one pixel, because the averages divide by a box's population.
  explicit Quantizer(const std::vector<QImage>& frames) {
    std::vector<std::uint32_t> histogram(1 << 18, 0);
    for (const QImage& f : frames) {
      for (int y = 0; y < f.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(f.constScanLine(y));
        for (int x = 0; x < f.width(); ++x) ++histogram[bin(row[x])];
      }
    }
    // Bins with no pixels are dropped. A box is a range [begin, end) of this list, and the boxes
    // together always cover the list without overlapping.
    std::vector<Entry> entries;
    for (std::uint32_t b = 0; b < histogram.size(); ++b) {
      if (histogram[b]) entries.push_back({b, histogram[b]});
    }
    std::vector<Box> boxes{{0, entries.size()}};
    // Stops at 255 boxes, or earlier when no box can be cut. With fewer than 255 bins in use, each
    // bin ends up with its own palette colour.
    while (boxes.size() < 255) {
      // Split the box with the widest channel range weighted by its population.
      std::size_t best = boxes.size();
      // Entries in a box are distinct bins, so a box of two or more differs in at least one
      // channel and scores above zero. `best` therefore keeps its start value only when every box
      // holds a single bin.
      double best_score = 0;
      int best_channel = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        if (box.end - box.begin < 2) continue;
        int lo[3] = {63, 63, 63}, hi[3] = {0, 0, 0};
        double weight = 0;
        for (std::size_t k = box.begin; k < box.end; ++k) {
          for (int c = 0; c < 3; ++c) {
            const int v = channel(entries[k].bin, c);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
          }
          weight += entries[k].count;
        }
        for (int c = 0; c < 3; ++c) {
          // The square root keeps large flat areas from taking every cut. A range of 10 with 100
          // pixels scores 100, while a range of 20 with 9 pixels scores 60, so the first is split.
          const double score = (hi[c] - lo[c]) * std::sqrt(weight);
          if (score > best_score) {
            best_score = score;
            best = i;
            best_channel = c;
          }
        }
      }
      if (best == boxes.size()) break;
      // A copy is needed: boxes[best] is overwritten with the lower half before the upper half's
      // end is read from here.
      Box box = boxes[best];
      // Only this box's range is reordered. The ranges of the other boxes keep their contents, so
      // their begin and end stay valid.
      std::sort(entries.begin() + box.begin, entries.begin() + box.end,
                [&](const Entry& a, const Entry& b) {
                  return channel(a.bin, best_channel) < channel(b.bin, best_channel);
                });
      double total = 0;
      for (std::size_t k = box.begin; k < box.end; ++k) total += entries[k].count;
      double acc = 0;
      // Looks for the entry where the running count reaches half the population, so that both
      // halves hold about the same number of pixels. Counts 5, 1, 1, 1 have half = 4, reached at
      // the first entry, which gives {5} and {1, 1, 1}.
      std::size_t split = box.begin + 1;
      for (std::size_t k = box.begin; k < box.end - 1; ++k) {
        acc += entries[k].count;
        if (acc >= total / 2) {
          split = k + 1;
          break;
        }
        split = k + 2;
      }
      // Keeps both halves non-empty. Counts 1, 1, 6 never reach half = 4 before the last entry, so
      // the loop leaves split at box.end. The clamp pulls it back by one, giving {1, 1} and {6}.
      split = std::clamp(split, box.begin + 1, box.end - 1);
      boxes[best] = {box.begin, split};
      boxes.push_back({split, box.end});
    }
    // Each palette colour is the mean of its box, weighted by pixel count. A 6-bit value v stands
    // for the 8-bit values 4v to 4v+3, so 4v+2 is taken as its middle: 0 becomes 2 and 63 becomes
    // 254.
    for (const Box& box : boxes) {
      double r = 0, g = 0, b = 0, w = 0;
      for (std::size_t k = box.begin; k < box.end; ++k) {
        const double c = entries[k].count;
        r += c * (channel(entries[k].bin, 0) * 4 + 2);
        g += c * (channel(entries[k].bin, 1) * 4 + 2);
        b += c * (channel(entries[k].bin, 2) * 4 + 2);
        w += c;
      }
      const auto clamp8 = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
      };
      // Adding 0.5 makes the cast round to nearest instead of down. The entry is packed as
      // 0xRRGGBB, the layout that index() takes apart again.
      palette_.push_back(clamp8(r / w + 0.5) << 16 | clamp8(g / w + 0.5) << 8 |
                         clamp8(b / w + 0.5));
    }
    // -1 marks a bin whose nearest palette entry hasn't been looked up yet.
    lookup_.assign(1 << 18, -1);
  }

  const std::vector<std::uint32_t>& palette() const { return palette_; }

  // Returns the palette entry nearest to a colour, searched once per bin and then read from the
  // cache. The first colour asked for in a bin decides the answer for the whole bin. Results stay
  // within 0 to 254, because the palette has at most 255 entries, and write_gif relies on that.
  std::uint8_t index(QRgb rgb) {
    int& cached = lookup_[bin(rgb)];
    if (cached < 0) {
      // Setting bit 1 moves each channel to the upper half of its group of four values, close to
      // the bin middle from which the palette was averaged.
      const int r = qRed(rgb) | 2, g = qGreen(rgb) | 2, b = qBlue(rgb) | 2;
      long best = -1;
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        const int dr = r - int(palette_[i] >> 16 & 0xFF);
        const int dg = g - int(palette_[i] >> 8 & 0xFF);
        const int db = b - int(palette_[i] & 0xFF);
        // Squared distance with green errors weighted most and blue least. The largest possible
        // value is 9 * 255 * 255 = 585225, so it can't overflow a long.
        const long d = 3L * dr * dr + 4L * dg * dg + 2L * db * db;
        // The strict comparison gives ties to the lower index.
        if (best < 0 || d < best) {
          best = d;
          cached = static_cast<int>(i);
        }
      }
    }
    return static_cast<std::uint8_t>(cached);
  }

 private:
  struct Entry {
    std::uint32_t bin;
    std::uint32_t count;
  };
  struct Box {
    std::size_t begin, end;
  };
  // Packs the top six bits of each channel into 18 bits, red highest. For (255, 128, 0) that is 63
  // << 12 | 32 << 6 | 0 = 260096. The histogram and lookup tables have 1 << 18 entries to match.
  static std::uint32_t bin(QRgb c) {
    return (std::uint32_t(qRed(c)) >> 2) << 12 | (std::uint32_t(qGreen(c)) >> 2) << 6 |
           (std::uint32_t(qBlue(c)) >> 2);
  }
  // Undoes bin() for one channel, still on the 0 to 63 scale: c = 0 shifts by 12 for red, 1 by 6
  // for green, 2 by 0 for blue.
  static int channel(std::uint32_t bin, int c) { return int(bin >> (12 - 6 * c) & 63); }

  std::vector<std::uint32_t> palette_;
  std::vector<int> lookup_;
};

// Replaces any file already at `path`. A failed open or short write ends the whole program with
// status 1, so callers need no check, and files written before it stay on disk.
void write_file(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  std::printf("%-28s %8zu bytes\n", qPrintable(QFileInfo(path).fileName()), bytes.size());
}

// Writes `frames` (same size, opaque) as a looping GIF; each frame after the first stores
// only the rectangle that changed, with unchanged pixels transparent.
void write_gif(const QString& path, const std::vector<QImage>& frames, int delay_ms) {
  std::vector<QImage> rgb;
  // The quantizer and the loop below read rows as QRgb, so every frame is brought to one 32-bit
  // format first.
  for (const QImage& f : frames) rgb.push_back(f.convertToFormat(QImage::Format_RGB32));
  // One palette serves all frames. That is what lets two frames be compared by index: the same
  // colour has the same index in each of them.
  Quantizer q(rgb);
  const int w = rgb[0].width(), h = rgb[0].height();
  // Can't clash with a real colour, because Quantizer::index() returns at most 254.
  constexpr std::uint8_t kSame = 255;
  // A copy, padded with black to 256 entries so that index 255 exists in the table too.
  std::vector<std::uint32_t> palette = q.palette();
  while (palette.size() < 256) palette.push_back(0);
  std::vector<std::vector<std::uint8_t>> indexed;
  for (const QImage& f : rgb) {
    std::vector<std::uint8_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(f.constScanLine(y));
      for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = q.index(row[x]);
    }
    indexed.push_back(std::move(px));
  }
  std::vector<orv::gif_format::Frame> out;
  for (std::size_t k = 0; k < indexed.size(); ++k) {
    orv::gif_format::Frame frame;
    frame.delay_ms = delay_ms;
    // The first frame has nothing to be compared with, so it carries every pixel and leaves the
    // position, size and transparency fields at their defaults.
    if (k == 0) {
      frame.indices = indexed[0];
      out.push_back(std::move(frame));
      continue;
    }
    const auto& now = indexed[k];
    const auto& before = indexed[k - 1];
    // Starts as an inside-out rectangle, so the first changed pixel sets all four sides. Changes
    // at (10, 5) and (14, 9) give x0 = 10, y0 = 5 and a size of 5 by 5. If nothing changed, x1 is
    // still -1.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (now[std::size_t(y) * w + x] != before[std::size_t(y) * w + x]) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
    }
    // Two equal frames still need an entry, or the animation would lose that frame's delay. A
    // single pixel at (0, 0) is stored, and it comes out transparent below.
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;
    frame.x = x0;
    frame.y = y0;
    frame.width = x1 - x0 + 1;
    frame.height = y1 - y0 + 1;
    frame.transparent_index = kSame;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = std::size_t(y) * w + x;
        // Pixels inside the rectangle that didn't change become transparent, which relies on the
        // previous picture still being on screen beneath. Long runs of one index also compress
        // better than repeated picture content.
        frame.indices.push_back(now[i] == before[i] ? kSame : now[i]);
      }
    }
    out.push_back(std::move(frame));
  }
  write_file(path, orv::gif_format::encode(w, h, palette, out));
}

// Like write_file, ends the program with status 1 on failure. PNG is lossless, so the quality
// argument only affects compression, where a low number means a smaller file.
void write_png(const QString& path, const QImage& image) {
  if (!image.save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  std::printf("%-28s %8lld bytes\n", qPrintable(QFileInfo(path).fileName()),
              QFileInfo(path).size());
}

// 16-bit mono PCM WAV; `normalise` scales the loudest sample to 0.72 of full scale.
void write_wav(const QString& path, const std::vector<double>& samples, int rate,
               bool normalise = true) {
  // The small floor keeps the division below defined when all samples are zero; silence then stays
  // silence.
  double peak = 1e-9;
  for (double s : samples) peak = std::max(peak, std::abs(s));
  const double gain = normalise ? 0.72 / peak : 1.0;
  std::string data;
  for (double s : samples) {
    // Clamping comes before the conversion because a value beyond the 16-bit range would wrap into
    // a loud click. A normalised peak of 0.72 becomes 23592.
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s * gain, -1.0, 1.0) * 32767));
    data.push_back(char(v & 0xFF));
    data.push_back(char((v >> 8) & 0xFF));
  }
  const auto u32 = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                       char(v >> 24 & 0xFF)};
  };
  const auto u16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
  // The RIFF size counts everything after itself except the samples: 4 bytes of "WAVE", 8 + 16 for
  // the format chunk and 8 for the data chunk's header make 36.
  std::string out = "RIFF" + u32(36 + std::uint32_t(data.size())) + "WAVE";
  // In order: chunk length 16, format 1 (PCM), one channel, sample rate, bytes per second, bytes
  // per sample frame, bits per sample. With 16-bit mono the byte rate is twice the sample rate, so
  // 16000 Hz gives 32000. These must change together if the sample format does.
  out += "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
  out += "data" + u32(std::uint32_t(data.size())) + data;
  write_file(path, out);
}

// --- Drawing helpers ---

QFont font(const char* family, double px, int weight = QFont::Normal, double spacing = 0) {
  QFont f(family);
  f.setPixelSize(std::max(1, int(std::lround(px))));
  f.setWeight(QFont::Weight(weight));
  if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Blends all four channels linearly, with t = 0 giving `a` and t = 1 giving `b`. Keep t within 0
// to 1, because QColor::fromRgbF expects channels in that range.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor alpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

// Front view of a fan: nacelle lip, swept blades turned by `angle` [deg], spinner.
void draw_fan(QPainter& p, QPointF c, double r, double angle, int blades) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Nacelle lip.
  QRadialGradient lip(c, r * 1.18);
  // The duct drawn next covers the lip out to 1.02 / 1.18 = 0.86 of this gradient, so only the
  // stops from there outwards are seen.
  lip.setColorAt(0.80, QColor("#1A2233"));
  lip.setColorAt(0.86, QColor("#8C9BB0"));
  lip.setColorAt(0.91, QColor("#DDE6F0"));
  lip.setColorAt(0.96, QColor("#56657A"));
  lip.setColorAt(1.00, QColor("#1B2433"));
  p.setPen(Qt::NoPen);
  p.setBrush(lip);
  p.drawEllipse(c, r * 1.18, r * 1.18);
  // Duct.
  QRadialGradient duct(c, r);
  duct.setColorAt(0.0, QColor("#0A0F18"));
  duct.setColorAt(1.0, QColor("#141C2A"));
  p.setBrush(duct);
  p.drawEllipse(c, r * 1.02, r * 1.02);
  // Blades.
  const double hub = r * 0.30;
  for (int i = 0; i < blades; ++i) {
    const double a0 = (angle + i * 360.0 / blades) * kPi / 180.0;
    const double sweep = 0.42;  // radians of twist from root to tip
    const double width_root = 0.16, width_tip = 0.23;
    QPainterPath blade;
    const int n = 10;
    // Traces one edge from root to tip; the second loop comes back along the other edge from tip
    // to root, so the outline doesn't cross itself. Both must use the same radius and sweep
    // formulas and differ only in the sign of the half width.
    for (int k = 0; k <= n; ++k) {
      const double t = double(k) / n;
      const double rr = hub + (r * 0.985 - hub) * t;
      // The sweep grows with t squared, so the blade leaves the hub straight and bends towards the
      // tip. Relative to a0 this edge goes from -0.08 at the root to 0.42 - 0.115 = 0.305 radians
      // at the tip.
      const double a = a0 + sweep * t * t - (width_root + (width_tip - width_root) * t) / 2;
      const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
      if (k == 0)
        blade.moveTo(pt);
      else
        blade.lineTo(pt);
    }
    for (int k = n; k >= 0; --k) {
      const double t = double(k) / n;
      const double rr = hub + (r * 0.985 - hub) * t;
      const double a = a0 + sweep * t * t + (width_root + (width_tip - width_root) * t) / 2;
      blade.lineTo(QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a)));
    }
    blade.closeSubpath();
    const double mid = a0 + sweep * 0.5;
    QLinearGradient g(QPointF(c.x() + hub * std::cos(mid - 0.3), c.y() + hub * std::sin(mid - 0.3)),
                      QPointF(c.x() + r * std::cos(mid + 0.3), c.y() + r * std::sin(mid + 0.3)));
    // Light from the upper left: blades facing it are brighter.
    const double facing = 0.5 + 0.5 * std::cos(mid + kPi * 0.75);
    g.setColorAt(0.0, mix(QColor("#3C4A5E"), QColor("#8696AC"), facing));
    g.setColorAt(1.0, mix(QColor("#6F7F95"), QColor("#D3DDE8"), facing));
    p.setBrush(g);
    p.setPen(QPen(QColor(10, 14, 22, 200), r * 0.008));
    p.drawPath(blade);
  }
  // Spinner with a spiral mark that turns with the fan.
  QRadialGradient sp(QPointF(c.x() - hub * 0.35, c.y() - hub * 0.35), hub * 1.3);
  sp.setColorAt(0.0, QColor("#F4F7FB"));
  sp.setColorAt(0.45, QColor("#9AA8BA"));
  sp.setColorAt(1.0, QColor("#2C3646"));
  p.setPen(QPen(QColor("#0C1220"), r * 0.01));
  p.setBrush(sp);
  p.drawEllipse(c, hub, hub);
  QPainterPath spiral;
  for (int k = 0; k <= 40; ++k) {
    const double t = k / 40.0;
    // The mark winds through 4.2 radians, about 240 degrees, from the centre to 0.92 of the hub
    // radius, and starts at the fan's own angle.
    const double a = angle * kPi / 180.0 + t * 4.2;
    const double rr = hub * 0.92 * t;
    const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
    if (k == 0)
      spiral.moveTo(pt);
    else
      spiral.lineTo(pt);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 210), hub * 0.11, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(spiral);
  p.restore();
}

// Deep-blue backdrop with a faint blueprint grid.
void draw_backdrop(QPainter& p, QSizeF s) {
  QRadialGradient g(QPointF(s.width() * 0.38, s.height() * 0.45), s.width() * 0.75);
  g.setColorAt(0.0, QColor("#183056"));
  g.setColorAt(0.55, QColor("#0C1A33"));
  g.setColorAt(1.0, QColor("#050A15"));
  p.fillRect(QRectF(QPointF(0, 0), s), g);
  p.setPen(QPen(QColor(90, 150, 220, 22), 1));
  const double step = s.height() / 12.0;
  // Starting at the remainder puts one line exactly through the centre. For a 640 by 360 picture
  // the step is 30 and 320 leaves 20, so the lines fall at 20, 50 and so on up to 320 and beyond.
  for (double x = std::fmod(s.width() / 2, step); x < s.width(); x += step)
    p.drawLine(QPointF(x, 0), QPointF(x, s.height()));
  for (double y = std::fmod(s.height() / 2, step); y < s.height(); y += step)
    p.drawLine(QPointF(0, y), QPointF(s.width(), y));
}

void draw_text(QPainter& p, const QPointF& at, const QString& text, const QFont& f,
               const QColor& c) {
  p.setFont(f);
  p.setPen(c);
  p.drawText(at, text);
}

// "ORVALIS" with the trade mark, its subtitle and the accent line; `sweep` in [0, 1] moves a
// light band across the name (negative: none).
void draw_title(QPainter& p, QPointF at, double scale, double sweep) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont name_font = font("Liberation Sans", 78 * scale, QFont::Bold, 9 * scale);
  const QFontMetricsF fm(name_font);
  const QString name = "ORVALIS";
  const double name_w = fm.horizontalAdvance(name);
  QPainterPath name_path;
  name_path.addText(at, name_font, name);
  QLinearGradient metal(at + QPointF(0, -fm.ascent()), at + QPointF(0, fm.descent() * 0.3));
  // The two stops at 0.5 and 0.52 are almost on top of each other, which makes a sharp change
  // across the middle of the letters, like a horizon mirrored in metal.
  metal.setColorAt(0.0, QColor("#FFFFFF"));
  metal.setColorAt(0.5, QColor("#CFE2F7"));
  metal.setColorAt(0.52, QColor("#8FB4DD"));
  metal.setColorAt(1.0, QColor("#E8F2FC"));
  p.setPen(Qt::NoPen);
  p.fillPath(name_path.translated(2 * scale, 3 * scale), QColor(0, 0, 0, 120));
  p.fillPath(name_path, metal);
  if (sweep >= 0) {
    // Puts the band's centre 0.3 name widths before the name at sweep 0 and 0.3 beyond its end at
    // sweep 1. At 0.35 the centre is 0.26 of the way along the name.
    const double x = at.x() - 0.3 * name_w + sweep * 1.6 * name_w;
    QLinearGradient band(QPointF(x - 60 * scale, 0), QPointF(x + 60 * scale, 0));
    band.setColorAt(0.0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 170));
    band.setColorAt(1.0, QColor(255, 255, 255, 0));
    // Filling the letter path, not a rectangle, keeps the light inside the letters.
    p.fillPath(name_path, band);
  }
  draw_text(p, at + QPointF(name_w + 4 * scale, -fm.ascent() * 0.62), "™",
            font("DejaVu Sans", 20 * scale), QColor("#9EC3EA"));
  // Accent line.
  const QPointF line_at = at + QPointF(2 * scale, 22 * scale);
  QLinearGradient accent(line_at, line_at + QPointF(name_w, 0));
  accent.setColorAt(0.0, QColor("#3B8ED0"));
  accent.setColorAt(0.7, QColor("#5FD1FF"));
  accent.setColorAt(1.0, QColor(95, 209, 255, 0));
  p.fillRect(QRectF(line_at, QSizeF(name_w, 3 * scale)), accent);
  draw_text(p, at + QPointF(3 * scale, 56 * scale), "Gas-Turbine Performance Workbench",
            font("Liberation Sans", 22 * scale, QFont::Normal, 0.6 * scale), QColor("#D6E6F7"));
  p.restore();
}

// --- The still splash ---

QImage still_splash() {
  const QSize s(900, 500);
  QImage img(s, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw_backdrop(p, s);
  // Glow behind the fan.
  QRadialGradient glow(QPointF(235, 235), 230);
  glow.setColorAt(0.0, QColor(59, 142, 208, 90));
  glow.setColorAt(1.0, QColor(59, 142, 208, 0));
  p.fillRect(img.rect(), glow);
  draw_fan(p, QPointF(235, 235), 150, 12, 18);
  draw_title(p, QPointF(440, 225), 0.92, 0.35);
  draw_text(p, QPointF(445, 310), "Turbojet  ·  Afterburning Turbojet  ·  Turbofan  ·  Turboprop",
            font("Liberation Sans", 15), QColor("#8FB0D3"));
  draw_text(p, QPointF(445, 336), "Cycle analysis  ·  Performance maps  ·  Reports",
            font("Liberation Sans", 15), QColor("#8FB0D3"));
  // Footer.
  p.fillRect(QRectF(0, 452, 900, 48), QColor(3, 8, 18, 170));
  p.fillRect(QRectF(0, 452, 900, 1), QColor(95, 170, 240, 90));
  draw_text(p, QPointF(24, 482), "NEMBRIK", font("Liberation Sans", 16, QFont::Bold, 4),
            QColor("#D6E6F7"));
  draw_text(p, QPointF(128, 482), "Engineering Software", font("Liberation Sans", 14),
            QColor("#7F9CBD"));
  const QFont loading = font("Liberation Sans", 14);
  const QString text = "Loading analysis modules…";
  // Text is drawn from its left end, so the measured width is subtracted to make it end at x =
  // 876, 24 px from the right edge.
  draw_text(p, QPointF(876 - QFontMetricsF(loading).horizontalAdvance(text), 482), text, loading,
            QColor("#7F9CBD"));
  p.end();
  // The backdrop has made every pixel opaque, so dropping the alpha channel loses nothing.
  return img.convertToFormat(QImage::Format_RGB32);
}

// --- The animated splash ---

std::vector<QImage> animated_splash(int frames) {
  const QSize s(640, 360);
  std::vector<QImage> out;
  // Air streaks flowing into the fan: fixed rows, positions move one period per loop.
  Rng rng(7);
  struct Streak {
    double y, x0, len, a;
  };
  std::vector<Streak> streaks;
  for (int i = 0; i < 26; ++i)
    streaks.push_back(
        {rng.range(40, 320), rng.range(0, 1), rng.range(18, 60), rng.range(0.25, 0.7)});
  for (int k = 0; k < frames; ++k) {
    const double t = double(k) / frames;
    QImage img(s, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_backdrop(p, s);
    QRadialGradient glow(QPointF(170, 180), 170);
    glow.setColorAt(0.0, QColor(59, 142, 208, 80));
    glow.setColorAt(1.0, QColor(59, 142, 208, 0));
    p.fillRect(img.rect(), glow);
    for (const Streak& st : streaks) {
      // Streaks run from the right towards the fan's face and fade there.
      const double span = 380;
      // Goes from 680 down towards 300 and wraps. A streak covers the full 380 px once per loop,
      // 19 px a frame with 20 frames, and so ends where it began.
      const double x = 300 + span * (1.0 - std::fmod(st.x0 + t, 1.0));
      QLinearGradient g(QPointF(x, 0), QPointF(x + st.len, 0));
      g.setColorAt(0.0, QColor(120, 200, 255, int(255 * st.a)));
      g.setColorAt(1.0, QColor(120, 200, 255, 0));
      p.setPen(QPen(QBrush(g), 1.4, Qt::SolidLine, Qt::RoundCap));
      // Streaks start up to 40 px beyond the right edge of the 640 px picture; those are skipped
      // and longer ones are cut at the edge.
      if (x < 640) p.drawLine(QPointF(x, st.y), QPointF(std::min(640.0, x + st.len), st.y));
    }
    // Turns by one blade spacing, 20 degrees, per loop. With 18 equal blades each then stands
    // where its neighbour started. The two 18s must stay equal for that to hold.
    draw_fan(p, QPointF(170, 180), 112, 360.0 / 18 * t, 18);
    // Runs from -0.1 to just above 1. In the first two of 20 frames the value is negative, so
    // draw_title leaves the band out and there is a short pause between passes.
    draw_title(p, QPointF(318, 182), 0.62, t * 1.25 - 0.1);
    draw_text(p, QPointF(322, 246), "Preliminary engine performance analysis",
              font("Liberation Sans", 12), QColor("#8FB0D3"));
    // Progress dots.
    for (int i = 0; i < 5; ++i) {
      // A dot lights up when t * 5 reaches its number and fades over the next fifth of the loop,
      // then rests at 0.15. The added 5 keeps the argument positive for the last dot. At t = 0.5,
      // dot 2 has phase 0.5 and is half lit.
      const double phase = std::fmod(t * 5 - i + 5, 5.0);
      const double on = phase < 1 ? 1.0 - phase : 0.15;
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(95, 209, 255, int(60 + 195 * on)));
      p.drawEllipse(QPointF(325 + i * 16, 282), 3.2, 3.2);
    }
    p.end();
    out.push_back(img);
  }
  return out;
}

// --- The main window's jet picture ---

QPainterPath fighter_path() {
  // Side view, nose to the right, in a 560 × 140 box; y grows downwards.
  QPainterPath body;
  // The coordinates here are shared with draw_fighter, which places fin, wing, nozzle and canopy
  // by the same numbers. Moving a point of the outline means checking those parts as well.
  body.moveTo(30, 76);
  body.lineTo(70, 64);
  body.cubicTo(150, 56, 250, 50, 330, 50);
  body.cubicTo(380, 36, 420, 30, 450, 34);  // canopy rise
  body.cubicTo(480, 40, 505, 50, 545, 62);  // nose
  body.lineTo(558, 66);
  body.cubicTo(520, 74, 470, 80, 420, 82);
  body.cubicTo(330, 88, 200, 92, 110, 90);
  body.lineTo(40, 90);
  body.closeSubpath();
  return body;
}

// `flame` and `glint` are expected within 0 to 1, as they feed colour alphas and gradient stops.
// `at` is the origin of the fighter's box, but the flame reaches to the left of it, so the caller
// must leave space there.
void draw_fighter(QPainter& p, QPointF at, double scale, double flame, double glint) {
  p.save();
  p.translate(at);
  p.scale(scale, scale);
  p.setRenderHint(QPainter::Antialiasing);
  // Afterburner flame with shock diamonds, behind the nozzle at (30, 77).
  const double len = 150 + 22 * flame;
  QPainterPath plume;
  plume.moveTo(34, 68);
  plume.cubicTo(-len * 0.3, 64, -len * 0.75, 72, -len, 77);
  plume.cubicTo(-len * 0.75, 82, -len * 0.3, 90, 34, 86);
  plume.closeSubpath();
  QLinearGradient pg(QPointF(34, 0), QPointF(-len, 0));
  pg.setColorAt(0.0, QColor(255, 250, 230, 255));
  pg.setColorAt(0.15, QColor(255, 200, 90, 240));
  pg.setColorAt(0.55, QColor(255, 110, 30, 170));
  pg.setColorAt(1.0, QColor(200, 40, 20, 0));
  p.setPen(Qt::NoPen);
  p.fillPath(plume, pg);
  QPainterPath core;
  core.moveTo(34, 72);
  core.cubicTo(0, 72, -len * 0.35, 75, -len * 0.5, 77);
  core.cubicTo(-len * 0.35, 79, 0, 82, 34, 82);
  core.closeSubpath();
  QLinearGradient cg(QPointF(34, 0), QPointF(-len * 0.5, 0));
  cg.setColorAt(0.0, QColor(255, 255, 255, 255));
  cg.setColorAt(0.6, QColor(190, 230, 255, 200));
  cg.setColorAt(1.0, QColor(120, 180, 255, 0));
  p.fillPath(core, cg);
  // Each diamond further back is smaller and fainter, and a stronger flame spreads them out. With
  // flame = 0 the fourth sits at x = -76, with half width 4.8 and alpha 60.
  for (int i = 0; i < 4; ++i) {
    const double x = 14 - i * (30 + 2 * flame);
    const double hw = 9 - i * 1.4, hh = 5.2 - i * 0.8;
    QPainterPath d;
    d.moveTo(x + hw, 77);
    d.lineTo(x, 77 - hh);
    d.lineTo(x - hw, 77);
    d.lineTo(x, 77 + hh);
    d.closeSubpath();
    p.fillPath(d, QColor(255, 255, 255, int((200 - i * 40) * (0.75 + 0.25 * flame))));
  }
  // Vertical fin and stabiliser.
  QPainterPath fin;
  fin.moveTo(60, 64);
  fin.lineTo(40, 8);
  fin.lineTo(64, 8);
  fin.lineTo(130, 58);
  fin.closeSubpath();
  QPainterPath stab;
  stab.moveTo(50, 84);
  stab.lineTo(20, 100);
  stab.lineTo(44, 100);
  stab.lineTo(120, 86);
  stab.closeSubpath();
  QLinearGradient fg(QPointF(0, 8), QPointF(0, 64));
  fg.setColorAt(0.0, QColor("#5D6B80"));
  fg.setColorAt(1.0, QColor("#3A4658"));
  // Fin and stabiliser are filled before the body so that the body hides their roots; the wing
  // comes after it and lies in front.
  p.fillPath(fin, fg);
  p.fillPath(stab, QColor("#2E3846"));
  // Body with a metal gradient.
  const QPainterPath body = fighter_path();
  QLinearGradient bg(QPointF(0, 30), QPointF(0, 92));
  bg.setColorAt(0.0, QColor("#B9C6D6"));
  bg.setColorAt(0.45, QColor("#7E8DA2"));
  bg.setColorAt(1.0, QColor("#3B4657"));
  p.fillPath(body, bg);
  p.setPen(QPen(QColor(20, 26, 36, 200), 1.2));
  p.drawPath(body);
  // Wing (delta) below the body.
  QPainterPath wing;
  wing.moveTo(150, 80);
  wing.lineTo(330, 78);
  wing.lineTo(170, 126);
  wing.lineTo(120, 126);
  wing.closeSubpath();
  QLinearGradient wg(QPointF(0, 78), QPointF(0, 126));
  wg.setColorAt(0.0, QColor("#6A788C"));
  wg.setColorAt(1.0, QColor("#2C3644"));
  p.setPen(QPen(QColor(20, 26, 36, 200), 1));
  p.setBrush(wg);
  p.drawPath(wing);
  // Engine nozzle.
  p.setBrush(QColor("#2A2F38"));
  p.drawRoundedRect(QRectF(26, 66, 22, 22), 3, 3);
  p.setBrush(QColor("#FFB347"));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(24, 70, 6, 14));
  // Intake.
  p.setBrush(QColor("#1E2530"));
  QPainterPath intake;
  intake.moveTo(300, 66);
  intake.lineTo(350, 64);
  intake.lineTo(352, 80);
  intake.lineTo(300, 82);
  intake.closeSubpath();
  p.drawPath(intake);
  // Canopy glass.
  QPainterPath canopy;
  canopy.moveTo(352, 48);
  canopy.cubicTo(385, 33, 420, 28, 448, 33);
  canopy.cubicTo(462, 36, 474, 41, 480, 46);
  canopy.cubicTo(440, 50, 395, 51, 352, 48);
  canopy.closeSubpath();
  QLinearGradient glass(QPointF(360, 30), QPointF(470, 52));
  glass.setColorAt(0.0, QColor("#1B3C66"));
  // The bright stop slides from 0.4 to 0.6 with `glint`, which moves the reflection along the
  // canopy.
  glass.setColorAt(0.4 + 0.2 * glint, QColor("#9FD6FF"));
  glass.setColorAt(1.0, QColor("#14304F"));
  p.fillPath(canopy, glass);
  // Panel lines and the national-free roundel of the workbench.
  p.setPen(QPen(QColor(30, 38, 50, 150), 0.8));
  p.drawLine(QPointF(200, 56), QPointF(205, 88));
  p.drawLine(QPointF(280, 52), QPointF(284, 86));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#3B8ED0"));
  p.drawEllipse(QPointF(235, 72), 7, 7);
  p.setBrush(QColor("#E8F2FC"));
  p.drawEllipse(QPointF(235, 72), 3, 3);
  // Navigation light.
  p.setBrush(QColor(255, 60, 60, int(120 + 135 * glint)));
  p.drawEllipse(QPointF(52, 10), 2.6, 2.6);
  p.restore();
}

// Needs at least two frames, because t divides by frames - 1. Here t does reach 1, unlike in the
// looping splash: the first and last pictures are turning points, not neighbours.
std::vector<QImage> jet_art(int frames) {
  const QSize s(660, 285);
  std::vector<QImage> out;
  QImage sky(s, QImage::Format_ARGB32_Premultiplied);
  {
    // The block ends this painter before the sky is copied. Painting the sky once also keeps
    // clouds and cirrus identical in all frames.
    QPainter p(&sky);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(QPointF(0, 0), QPointF(0, s.height()));
    g.setColorAt(0.0, QColor("#0E2447"));
    g.setColorAt(0.55, QColor("#2F5F97"));
    g.setColorAt(0.85, QColor("#C98E6A"));
    g.setColorAt(1.0, QColor("#F0B67F"));
    p.fillRect(sky.rect(), g);
    QRadialGradient sun(QPointF(520, 262), 170);
    sun.setColorAt(0.0, QColor(255, 220, 160, 200));
    sun.setColorAt(1.0, QColor(255, 220, 160, 0));
    p.fillRect(sky.rect(), sun);
    // Cloud bank along the bottom.
    Rng rng(11);
    for (int i = 0; i < 40; ++i) {
      // Centres may lie outside the picture, so the cloud bank runs past the edges instead of
      // stopping at them.
      const double x = rng.range(-40, 700), y = rng.range(238, 290), r = rng.range(18, 46);
      QRadialGradient c(QPointF(x, y), r);
      c.setColorAt(0.0, QColor(255, 236, 220, 150));
      c.setColorAt(1.0, QColor(255, 236, 220, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(x, y), r * 1.6, r);
    }
    // Thin high cirrus.
    for (int i = 0; i < 6; ++i) {
      const double y = rng.range(30, 120);
      const double x = rng.range(0, 600);
      QLinearGradient c(QPointF(x, 0), QPointF(x + 180, 0));
      c.setColorAt(0.0, QColor(255, 255, 255, 0));
      c.setColorAt(0.5, QColor(210, 225, 245, 40));
      c.setColorAt(1.0, QColor(255, 255, 255, 0));
      p.fillRect(QRectF(x, y, 180, 2.5), c);
    }
  }
  // Lives across all frames, so each one gets a different flicker. Its own seed keeps the flame
  // independent of how many numbers the clouds use.
  Rng flicker(23);
  for (int k = 0; k < frames; ++k) {
    const double t = double(k) / (frames - 1);  // played forth and back
    QImage img = sky.copy();
    QPainter p(&img);
    // Half a sine wave: -3.5 px at t = 0, +3.5 in the middle and -3.5 again at t = 1.
    const double bob = 7.0 * std::sin(kPi * t) - 3.5;
    // 0.5 plus up to 0.4 from the sine and up to 0.1 from the random part fills 0 to 1; the clamp
    // below catches rounding.
    const double flame = 0.5 + 0.5 * std::sin(k * 2.1) * 0.8 + flicker.range(-0.1, 0.1);
    draw_fighter(p, QPointF(150, 55 + bob), 0.86, std::clamp(flame, 0.0, 1.0), t);
    p.end();
    out.push_back(img);
  }
  return out;
}

// --- The cockpit view ---

void draw_cockpit_static_overlay(QPainter& p, QSizeF s) {
  const double W = s.width(), H = s.height();
  p.setRenderHint(QPainter::Antialiasing);
  // HUD combiner glass.
  const QRectF hud(W * 0.33, H * 0.10, W * 0.34, H * 0.46);
  p.setPen(QPen(QColor(30, 36, 44), 4));
  p.setBrush(QColor(120, 255, 160, 14));
  p.drawRoundedRect(hud, 6, 6);
  const QColor green(124, 255, 150, 220);
  p.setPen(QPen(green, 1.6));
  p.setBrush(Qt::NoBrush);
  const QPointF hc = hud.center() + QPointF(0, 12);
  // Flight-path marker.
  p.drawEllipse(hc, 7, 7);
  p.drawLine(hc + QPointF(-20, 0), hc + QPointF(-7, 0));
  p.drawLine(hc + QPointF(7, 0), hc + QPointF(20, 0));
  p.drawLine(hc + QPointF(0, -7), hc + QPointF(0, -14));
  // Pitch ladder.
  const QFont ladder = font("DejaVu Sans Mono", 11);
  p.setFont(ladder);
  for (int deg : {-10, -5, 5, 10}) {
    // 7.5 px per degree with y growing downwards: +10 lies 75 px above the marker and -10 the same
    // distance below.
    const double y = hc.y() - deg * 7.5;
    const Qt::PenStyle style = deg < 0 ? Qt::DashLine : Qt::SolidLine;
    p.setPen(QPen(green, 1.4, style));
    p.drawLine(QPointF(hc.x() - 62, y), QPointF(hc.x() - 24, y));
    p.drawLine(QPointF(hc.x() + 24, y), QPointF(hc.x() + 62, y));
    p.setPen(QPen(green, 1.2));
    // The end ticks point towards the horizon line from both sides: down from the positive rungs,
    // up from the negative ones.
    p.drawLine(QPointF(hc.x() - 62, y), QPointF(hc.x() - 62, y + (deg > 0 ? 6 : -6)));
    p.drawLine(QPointF(hc.x() + 62, y), QPointF(hc.x() + 62, y + (deg > 0 ? 6 : -6)));
    p.drawText(QPointF(hc.x() + 68, y + 4), QString::number(std::abs(deg)));
    p.drawText(QPointF(hc.x() - 84, y + 4), QString::number(std::abs(deg)));
  }
  p.setPen(QPen(green, 1.6));
  // The horizon line has gaps for the marker in the middle and for the speed and altitude boxes at
  // the ends, which take up the first 66 px on the left and the last 74 px on the right.
  p.drawLine(QPointF(hud.left() + 72, hc.y()), QPointF(hc.x() - 70, hc.y()));
  p.drawLine(QPointF(hc.x() + 70, hc.y()), QPointF(hud.right() - 80, hc.y()));
  // Heading tape.
  const double tape_y = hud.top() + 22;
  p.setFont(font("DejaVu Sans Mono", 11));
  for (int i = -4; i <= 4; ++i) {
    const double x = hc.x() + i * 22;
    p.drawLine(QPointF(x, tape_y), QPointF(x, tape_y + (i % 2 == 0 ? 8 : 4)));
    if (i % 2 == 0) {
      // Headings in tens of degrees, centred on north. Adding 36 keeps the remainder from going
      // negative: i = -4 gives 34, i = 2 gives 01, and i = 0 gives 0, which is shown as 36.
      const int hdg = (36 + i / 2) % 36;
      const QString label = QString("%1").arg(hdg == 0 ? 36 : hdg, 2, 10, QChar('0'));
      p.drawText(QPointF(x - 8, tape_y - 4), label);
    }
  }
  p.drawLine(QPointF(hc.x(), tape_y + 12), QPointF(hc.x() - 5, tape_y + 19));
  p.drawLine(QPointF(hc.x(), tape_y + 12), QPointF(hc.x() + 5, tape_y + 19));
  // Speed and altitude boxes.
  p.setFont(font("DejaVu Sans Mono", 13, QFont::Bold));
  p.setBrush(QColor(4, 20, 10, 110));
  p.drawRect(QRectF(hud.left() + 8, hc.y() - 12, 58, 22));
  p.drawText(QPointF(hud.left() + 16, hc.y() + 5), "M.85");
  p.drawRect(QRectF(hud.right() - 74, hc.y() - 12, 66, 22));
  p.setBrush(Qt::NoBrush);
  p.drawText(QPointF(hud.right() - 70, hc.y() + 5), "35000");
  p.setFont(font("DejaVu Sans Mono", 11));
  p.drawText(QPointF(hud.left() + 10, hud.bottom() - 12), "THR 92%");
  p.drawText(QPointF(hud.right() - 74, hud.bottom() - 12), "FF 2.4T");

  // Canopy frame: top bow and the two pillars.
  const QColor frame_dark("#0B0D11"), frame_edge("#2A2F37");
  QPainterPath bow;
  bow.moveTo(0, 0);
  bow.lineTo(W, 0);
  bow.lineTo(W, H * 0.10);
  bow.cubicTo(W * 0.75, H * 0.02, W * 0.25, H * 0.02, 0, H * 0.10);
  bow.closeSubpath();
  p.setPen(QPen(frame_edge, 3));
  p.setBrush(frame_dark);
  p.drawPath(bow);
  // Draws both sides with one set of formulas. With side = -1 on the left and 1 on the right,
  // subtracting side * n moves towards the middle and adding it moves outwards. The panel is
  // painted before the pillar, so the pillar's edge line stays visible.
  for (int side : {-1, 1}) {
    QPainterPath pillar;
    const double x_bottom = side < 0 ? W * 0.02 : W * 0.98;
    const double x_top = side < 0 ? W * 0.14 : W * 0.86;
    pillar.moveTo(side < 0 ? 0 : W, H * 0.70);
    pillar.lineTo(x_bottom, H * 0.70);
    pillar.lineTo(x_top + side * 2, H * 0.04);
    pillar.lineTo(x_top - side * 34, H * 0.045);
    pillar.lineTo(x_bottom - side * 26, H * 0.70);
    pillar.lineTo(side < 0 ? 0 : W, H * 0.70);
    pillar.closeSubpath();
    QPainterPath side_panel;
    side_panel.moveTo(side < 0 ? 0 : W, 0);
    side_panel.lineTo(x_top + side * 2, H * 0.04);
    side_panel.lineTo(x_bottom, H * 0.70);
    side_panel.lineTo(side < 0 ? 0 : W, H * 0.70);
    side_panel.closeSubpath();
    p.setBrush(frame_dark);
    p.setPen(Qt::NoPen);
    p.drawPath(side_panel);
    p.setPen(QPen(frame_edge, 2));
    p.setBrush(QColor("#15181E"));
    p.drawPath(pillar);
  }

  // Glare shield and instrument panel.
  QPainterPath shield;
  shield.moveTo(0, H * 0.66);
  shield.cubicTo(W * 0.25, H * 0.60, W * 0.75, H * 0.60, W, H * 0.66);
  shield.lineTo(W, H);
  shield.lineTo(0, H);
  shield.closeSubpath();
  QLinearGradient sg(QPointF(0, H * 0.60), QPointF(0, H));
  sg.setColorAt(0.0, QColor("#20242B"));
  sg.setColorAt(0.12, QColor("#0E1014"));
  sg.setColorAt(0.16, QColor("#262B33"));
  sg.setColorAt(1.0, QColor("#15181D"));
  p.setPen(QPen(QColor("#3A414C"), 2));
  p.setBrush(sg);
  p.drawPath(shield);
}

// `r` is the screen area itself. The frame reaches 6 px outside it and the keys reach 13 px below
// it, so neighbouring displays need that much space. Call it before drawing the contents, since it
// paints over the screen.
void draw_mfd_frame(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor("#3C434E"), 2));
  p.setBrush(QColor("#0A0D12"));
  p.drawRoundedRect(r.adjusted(-6, -6, 6, 6), 5, 5);
  p.setBrush(QColor("#02060A"));
  p.setPen(QPen(QColor("#1B222C"), 1));
  p.drawRect(r);
  // Bezel keys.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#2B313A"));
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF(r.left() + 10 + i * (r.width() - 20) / 4, r.bottom() + 8,
                      (r.width() - 20) / 4 - 6, 5));
  }
}

// Engine display: N1 and EGT arcs with digital values.
void draw_engine_mfd(QPainter& p, const QRectF& r, double t) {
  draw_mfd_frame(p, r);
  const QColor white(230, 236, 242), green(90, 230, 120), amber(255, 190, 60);
  p.setFont(font("DejaVu Sans Mono", 10, QFont::Bold));
  // Whole sine periods over the loop let the numbers return to their start without a jump. Sine on
  // one side and cosine on the other keep the two engines from moving together.
  const double n1[2] = {92.4 + 0.3 * std::sin(2 * kPi * t), 92.1 + 0.3 * std::cos(2 * kPi * t)};
  for (int e = 0; e < 2; ++e) {
    const QPointF c(r.left() + r.width() * (0.28 + 0.44 * e), r.top() + r.height() * 0.36);
    const double rad = r.height() * 0.22;
    p.setPen(QPen(QColor(70, 80, 92), 3));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The scale
    // starts at 210 degrees, lower left, and the negative span takes it 240 degrees clockwise.
    p.drawArc(QRectF(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad), 210 * 16, -240 * 16);
    p.setPen(QPen(green, 3));
    p.drawArc(QRectF(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad), 210 * 16,
              int(-240 * 16 * n1[e] / 110));
    // The needle uses the same scale as the arc, 0 to 110 over 240 degrees: 92.4 gives 210 - 201.6
    // = 8.4 degrees. The sine is negated when drawing because y grows downwards.
    const double a = (210 - 240 * n1[e] / 110) * kPi / 180;
    p.setPen(QPen(white, 2));
    p.drawLine(c, c + QPointF(rad * std::cos(a), -rad * std::sin(a)));
    p.setPen(white);
    p.drawText(QRectF(c.x() - 30, c.y() + rad * 0.25, 60, 14), Qt::AlignCenter,
               QString::number(n1[e], 'f', 1));
    p.setPen(QColor(150, 165, 180));
    p.drawText(QRectF(c.x() - 30, c.y() + rad * 0.25 + 14, 60, 14), Qt::AlignCenter,
               e == 0 ? "N1 L" : "N1 R");
  }
  p.setPen(amber);
  p.drawText(QRectF(r.left(), r.bottom() - 30, r.width(), 14), Qt::AlignCenter,
             "EGT 612°C   FF 1.21 kg/s");
  p.setPen(QColor(150, 165, 180));
  p.drawText(QRectF(r.left(), r.bottom() - 16, r.width(), 14), Qt::AlignCenter,
             "TSFC 0.072 kg/N·h");
}

// Radar display with a sweep turning once per loop.
void draw_radar_mfd(QPainter& p, const QRectF& r, double t) {
  draw_mfd_frame(p, r);
  p.save();
  p.setClipRect(r);
  // The centre sits near the lower edge, so the clip set above cuts the full circles down to the
  // fan-shaped part above it.
  const QPointF c(r.center().x(), r.bottom() - 6);
  const double rad = r.height() * 0.92;
  p.setPen(QPen(QColor(40, 120, 70), 1));
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 3; ++i) p.drawEllipse(c, rad * i / 3, rad * i / 3);
  for (int a = 30; a <= 150; a += 30) {
    const double ar = a * kPi / 180;
    p.drawLine(c, c + QPointF(rad * std::cos(ar), -rad * std::sin(ar)));
  }
  // Sweep back and forth across the 120° sector: triangle wave over the loop.
  const double phase = t < 0.5 ? t * 2 : 2 - t * 2;
  const double sweep = (30 + 120 * phase) * kPi / 180;
  // The gradient starts at the sweep line, and its first and last 0.08 of a turn are lit, so the
  // glow fades out over about 29 degrees on either side of the line.
  QConicalGradient cone(c, sweep * 180 / kPi);
  cone.setColorAt(0.0, QColor(90, 255, 140, 170));
  cone.setColorAt(0.08, QColor(90, 255, 140, 0));
  cone.setColorAt(0.92, QColor(90, 255, 140, 0));
  cone.setColorAt(1.0, QColor(90, 255, 140, 170));
  p.setPen(Qt::NoPen);
  p.setBrush(cone);
  p.drawEllipse(c, rad, rad);
  p.setPen(QPen(QColor(140, 255, 170), 1.6));
  p.drawLine(c, c + QPointF(rad * std::cos(sweep), -rad * std::sin(sweep)));
  // Contacts.
  p.setPen(Qt::NoPen);
  // Pairs of angle in degrees and distance as a fraction of the outer ring's radius.
  const std::array<std::pair<double, double>, 4> contacts = {
      {{60, 0.7}, {95, 0.45}, {118, 0.82}, {140, 0.3}}};
  for (const auto& [deg, dist] : contacts) {
    const double ar = deg * kPi / 180;
    p.setBrush(QColor(200, 255, 210));
    p.drawEllipse(c + QPointF(rad * dist * std::cos(ar), -rad * dist * std::sin(ar)), 2.6, 2.6);
  }
  p.restore();
  p.setPen(QColor(120, 220, 150));
  p.setFont(font("DejaVu Sans Mono", 10, QFont::Bold));
  p.drawText(QPointF(r.left() + 6, r.top() + 14), "WX  40NM");
}

// Attitude indicator.
void draw_adi_mfd(QPainter& p, const QRectF& r) {
  draw_mfd_frame(p, r);
  p.save();
  p.setClipRect(r);
  const double horizon = r.center().y() + 6;
  QLinearGradient sky(QPointF(0, r.top()), QPointF(0, horizon));
  sky.setColorAt(0.0, QColor("#1B5FA8"));
  sky.setColorAt(1.0, QColor("#3F8EDB"));
  p.fillRect(QRectF(r.left(), r.top(), r.width(), horizon - r.top()), sky);
  QLinearGradient ground(QPointF(0, horizon), QPointF(0, r.bottom()));
  ground.setColorAt(0.0, QColor("#8A5A2B"));
  ground.setColorAt(1.0, QColor("#5A3A1B"));
  p.fillRect(QRectF(r.left(), horizon, r.width(), r.bottom() - horizon), ground);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawLine(QPointF(r.left(), horizon), QPointF(r.right(), horizon));
  for (int d : {-10, -5, 5, 10}) {
    const double y = horizon - d * 3.2;
    // Multiples of ten get the wide mark; the remainder is 0 for -10 as well.
    const double w = d % 10 == 0 ? 26 : 14;
    p.drawLine(QPointF(r.center().x() - w, y), QPointF(r.center().x() + w, y));
  }
  p.setPen(QPen(QColor(255, 210, 60), 3));
  p.drawLine(QPointF(r.center().x() - 40, horizon + 2), QPointF(r.center().x() - 14, horizon + 2));
  p.drawLine(QPointF(r.center().x() + 14, horizon + 2), QPointF(r.center().x() + 40, horizon + 2));
  p.setBrush(QColor(255, 210, 60));
  p.drawEllipse(QPointF(r.center().x(), horizon + 2), 2.5, 2.5);
  p.restore();
}

// Round analog gauge.
void draw_round_gauge(QPainter& p, QPointF c, double r, double value, const QString& label) {
  p.setPen(QPen(QColor("#3C434E"), 2));
  p.setBrush(QColor("#0A0D12"));
  p.drawEllipse(c, r + 4, r + 4);
  p.setBrush(QColor("#05080C"));
  p.drawEllipse(c, r, r);
  p.setPen(QPen(QColor(220, 226, 232), 1.2));
  for (int i = 0; i <= 10; ++i) {
    const double a = (225 - 27 * i) * kPi / 180;
    p.drawLine(c + QPointF(r * 0.78 * std::cos(a), -r * 0.78 * std::sin(a)),
               c + QPointF(r * 0.92 * std::cos(a), -r * 0.92 * std::sin(a)));
  }
  const double a = (225 - 270 * value) * kPi / 180;
  p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, c + QPointF(r * 0.72 * std::cos(a), -r * 0.72 * std::sin(a)));
  p.setPen(QColor(150, 165, 180));
  p.setFont(font("DejaVu Sans", 8, QFont::Bold));
  p.drawText(QRectF(c.x() - r, c.y() + r * 0.25, 2 * r, 12), Qt::AlignCenter, label);
}

// Splits the picture by how often it changes. The landscape and the cockpit overlay are drawn
// once; each frame copies the landscape, adds the moving ground lines, lays the overlay on top and
// then draws the three displays.
std::vector<QImage> cockpit_view(int frames) {
  const QSize s(768, 540);
  const double W = s.width(), H = s.height();
  const double horizon = H * 0.42;
  // Outside world without the moving ground lines.
  QImage world(s, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&world);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient skyg(QPointF(0, 0), QPointF(0, horizon));
    skyg.setColorAt(0.0, QColor("#0B2350"));
    skyg.setColorAt(0.6, QColor("#3A6CAB"));
    skyg.setColorAt(1.0, QColor("#AFC8E2"));
    p.fillRect(QRectF(0, 0, W, horizon), skyg);
    QRadialGradient sun(QPointF(W * 0.80, horizon * 0.55), W * 0.35);
    sun.setColorAt(0.0, QColor(255, 236, 200, 130));
    sun.setColorAt(1.0, QColor(255, 236, 200, 0));
    p.fillRect(QRectF(0, 0, W, horizon), sun);
    Rng rng(5);
    for (int i = 0; i < 26; ++i) {
      const double x = rng.range(0, W), y = rng.range(horizon * 0.45, horizon * 0.92);
      // Clouds nearer the horizon line are made larger: the factor grows from 0.85 at the highest
      // position to 1.32 at the lowest.
      const double r = rng.range(14, 40) * (0.4 + y / horizon);
      QRadialGradient c(QPointF(x, y), r);
      c.setColorAt(0.0, QColor(245, 248, 252, 140));
      c.setColorAt(1.0, QColor(245, 248, 252, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(x, y), r * 2.0, r * 0.7);
    }
    // Distant ridges.
    QPainterPath ridge;
    ridge.moveTo(0, horizon);
    double y = horizon - 10;
    for (double x = 0; x <= W; x += 8) {
      // A random walk in steps of up to 4 px, held between 4 and 26 px above the horizon. The x
      // step of 8 divides the width of 768, so the last point falls on the right edge.
      y = std::clamp(y + rng.range(-4, 4), horizon - 26, horizon - 4);
      ridge.lineTo(x, y);
    }
    ridge.lineTo(W, horizon);
    ridge.closeSubpath();
    p.fillPath(ridge, QColor("#5C7692"));
    QLinearGradient groundg(QPointF(0, horizon), QPointF(0, H));
    groundg.setColorAt(0.0, QColor("#6E8070"));
    groundg.setColorAt(0.15, QColor("#3F5A43"));
    groundg.setColorAt(1.0, QColor("#1D2E20"));
    p.fillRect(QRectF(0, horizon, W, H - horizon), groundg);
    // Converging field lines towards the vanishing point.
    p.setPen(QPen(QColor(150, 180, 140, 70), 1.2));
    // The outer lines end far beyond the picture, up to 1.92 widths from the middle, so that the
    // ground close to the horizon is filled out to the sides too.
    for (int i = -12; i <= 12; ++i) {
      p.drawLine(QPointF(W / 2, horizon), QPointF(W / 2 + i * W * 0.16, H));
    }
  }
  QImage overlay(s, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before drawing, or the view would
  // show garbage through the windscreen.
  overlay.fill(Qt::transparent);
  {
    QPainter p(&overlay);
    draw_cockpit_static_overlay(p, s);
    draw_round_gauge(p, QPointF(W * 0.075, H * 0.86), 26, 0.62, "ALT");
    draw_round_gauge(p, QPointF(W * 0.925, H * 0.86), 26, 0.35, "VSI");
  }
  const QRectF engine_mfd(W * 0.14, H * 0.72, W * 0.22, H * 0.21);
  const QRectF radar_mfd(W * 0.39, H * 0.72, W * 0.22, H * 0.21);
  const QRectF adi_mfd(W * 0.64, H * 0.72, W * 0.22, H * 0.21);
  std::vector<QImage> out;
  for (int k = 0; k < frames; ++k) {
    const double t = double(k) / frames;
    QImage img = world.copy();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Ground lines at depths that move two spacings per loop towards the viewer.
    p.setClipRect(QRectF(0, horizon, W, H - horizon));
    const double spacing = 1.0;
    for (int i = 0; i < 60; ++i) {
      // Distance of line i from the viewer. Moving two spacings per loop makes line i end where
      // line i - 2 began. Both are odd or both are even, so the dark stripes drawn for even i line
      // up again; with one spacing, light and dark would swap at each restart.
      const double z = (i + 1) * spacing - 2 * spacing * t;
      if (z <= 0.05) continue;
      // Perspective: the offset below the horizon is inversely proportional to distance. z = 1
      // lies 60 px below it and z = 10 only 6 px.
      const double y = horizon + 60.0 / z;
      if (y > H) continue;
      // Lines fade in over the first 30 px below the horizon, where they lie so close together
      // that they would merge into a solid band.
      const double fade = std::clamp((y - horizon) / 30.0, 0.0, 1.0);
      p.setPen(
          QPen(QColor(170, 200, 150, int(110 * fade)), 1.0 + 1.5 * (y - horizon) / (H - horizon)));
      p.drawLine(QPointF(0, y), QPointF(W, y));
      if (i % 2 == 0) {
        // The next line further away is higher in the picture, so y2 is the stripe's top and y its
        // bottom.
        const double y2 = horizon + 60.0 / (z + spacing);
        p.fillRect(QRectF(0, y2, W, y - y2), QColor(20, 40, 24, int(55 * fade)));
      }
    }
    p.setClipping(false);
    // Clipping has to be off by now, or only the part of the overlay below the horizon would
    // appear.
    p.drawImage(0, 0, overlay);
    draw_engine_mfd(p, engine_mfd, t);
    draw_radar_mfd(p, radar_mfd, t);
    draw_adi_mfd(p, adi_mfd);
    p.end();
    out.push_back(img);
  }
  return out;
}

// --- Icons ---

QImage badge(const QColor& ring, const QColor& inner_top, const QColor& inner_bottom) {
  QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient halo(QPointF(64, 64), 64);
  // The disc and its ring reach 54 + 1.75 px from the centre, so of this 64 px gradient only the
  // outer 8 px or so show as a glow.
  halo.setColorAt(0.80, alpha(ring, 0.55));
  halo.setColorAt(1.0, alpha(ring, 0.0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(QPointF(64, 64), 64, 64);
  QLinearGradient fill(QPointF(0, 8), QPointF(0, 120));
  fill.setColorAt(0.0, inner_top);
  fill.setColorAt(1.0, inner_bottom);
  p.setBrush(fill);
  p.setPen(QPen(ring, 3.5));
  p.drawEllipse(QPointF(64, 64), 54, 54);
  // Glass highlight.
  QLinearGradient shine(QPointF(0, 12), QPointF(0, 64));
  shine.setColorAt(0.0, QColor(255, 255, 255, 70));
  shine.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawEllipse(QRectF(22, 14, 84, 46));
  p.end();
  return img;
}

void draw_plane_glyph(QPainter& p, QPointF at, double angle_deg, double size, const QColor& c) {
  p.save();
  // Painter transforms apply to the shape in reverse order: it is scaled first, then turned about
  // its own centre, then moved to `at`. The outline is 24 units long, so `size` is its length in
  // pixels. A negative angle raises the nose, since y grows downwards.
  p.translate(at);
  p.rotate(angle_deg);
  p.scale(size / 24.0, size / 24.0);
  QPainterPath plane;  // top view, nose to +x
  plane.moveTo(12, 0);
  plane.cubicTo(12, -1.6, 9, -1.8, 6, -1.8);
  plane.lineTo(1, -1.8);
  plane.lineTo(-4, -10);
  plane.lineTo(-6.5, -10);
  plane.lineTo(-3.5, -1.8);
  plane.lineTo(-8, -1.6);
  plane.lineTo(-10.5, -5);
  plane.lineTo(-12, -5);
  plane.lineTo(-11, 0);
  plane.lineTo(-12, 5);
  plane.lineTo(-10.5, 5);
  plane.lineTo(-8, 1.6);
  plane.lineTo(-3.5, 1.8);
  plane.lineTo(-6.5, 10);
  plane.lineTo(-4, 10);
  plane.lineTo(1, 1.8);
  plane.lineTo(6, 1.8);
  plane.cubicTo(9, 1.8, 12, 1.6, 12, 0);
  plane.closeSubpath();
  p.setPen(Qt::NoPen);
  p.fillPath(plane, c);
  p.restore();
}

// The aircraft is placed at (64, 66), which is the middle of the route curve: at half its length
// parameter the curve passes through (64, 66.25). Change the route and the aircraft has to move
// with it.
QImage mission_icon() {
  QImage img = badge(QColor("#5FB3FF"), QColor("#1D4477"), QColor("#0A1A31"));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Route from the departure pin (lower left) to the destination (upper right).
  QPainterPath route;
  route.moveTo(36, 88);
  route.cubicTo(44, 50, 84, 84, 92, 40);
  p.setPen(QPen(QColor(160, 215, 255, 230), 3, Qt::DashLine, Qt::RoundCap));
  p.drawPath(route);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#E8F4FF"));
  p.drawEllipse(QPointF(36, 88), 5, 5);
  // Destination pin.
  QPainterPath pin;
  pin.moveTo(92, 42);
  pin.cubicTo(84, 32, 84, 22, 92, 20);
  pin.cubicTo(100, 22, 100, 32, 92, 42);
  p.fillPath(pin, QColor("#FF8C42"));
  p.setBrush(QColor("#FFFFFF"));
  p.drawEllipse(QPointF(92, 27), 2.6, 2.6);
  // Aircraft on the route.
  draw_plane_glyph(p, QPointF(64, 66), -38, 30, QColor("#FFFFFF"));
  p.end();
  return img;
}

QImage noise_icon() {
  QImage img = badge(QColor("#FFA94D"), QColor("#5A2E14"), QColor("#1E0F08"));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Nozzle and jet.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#C9D3DE"));
  QPainterPath nozzle;
  nozzle.moveTo(24, 56);
  nozzle.lineTo(42, 59);
  nozzle.lineTo(42, 71);
  nozzle.lineTo(24, 74);
  nozzle.closeSubpath();
  p.drawPath(nozzle);
  QLinearGradient jet(QPointF(42, 0), QPointF(70, 0));
  jet.setColorAt(0.0, QColor(255, 220, 140, 240));
  jet.setColorAt(1.0, QColor(255, 120, 40, 0));
  QPainterPath plume;
  plume.moveTo(42, 60);
  plume.cubicTo(56, 60, 64, 64, 72, 65);
  plume.cubicTo(64, 66, 56, 70, 42, 70);
  plume.closeSubpath();
  p.fillPath(plume, jet);
  // Sound waves.
  for (int i = 0; i < 3; ++i) {
    const double r = 16 + i * 11;
    p.setPen(QPen(QColor(255, 200, 120, 235 - i * 55), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Each arc spans 100 degrees centred on the jet's direction, to the right, in sixteenths of a
    // degree. The radii are 16, 27 and 38, with the outer waves fainter.
    p.drawArc(QRectF(50 - r, 65 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
  }
  // Emission puffs with the NOx mark.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 220, 230, 200));
  p.drawEllipse(QPointF(70, 34), 11, 9);
  p.drawEllipse(QPointF(82, 30), 12, 11);
  p.drawEllipse(QPointF(92, 36), 9, 8);
  p.setPen(QColor("#3A1C0C"));
  p.setFont(font("Liberation Sans", 11, QFont::Bold));
  p.drawText(QRectF(62, 26, 40, 16), Qt::AlignCenter, "NOx");
  p.setPen(QColor("#FFE2B8"));
  p.setFont(font("Liberation Sans", 13, QFont::Bold));
  p.drawText(QRectF(30, 84, 68, 18), Qt::AlignCenter, "dB");
  p.end();
  return img;
}

// --- The turbojet diagram of the analysis window ---

namespace diagram {

constexpr int W = 800, H = 400;
// Drawing positions are measured from this line, and `sign` mirrors them: -1 is above it, 1 below.
constexpr double CY = H / 2;  // engine centreline
constexpr int FRAMES = 16;

const QColor kBackground("#262626");  // matches the diagram box
const QColor kCasing("#5A6270"), kCasingEdge("#8A94A3"), kColdDuct("#1B2A3A");
const QColor kSpool("#6E7785"), kRotor("#A9C2D9"), kStator("#6F8AA3");
const QColor kFlameCore("#FFD34D"), kFlame("#FF8C1A"), kFlameEdge("#D9401A");
const QColor kTurbineBlade("#E0A070"), kHotDuct("#3A221C");
const QColor kExhaustBright("#FFB347"), kExhaustDim("#B8652E"), kExhaustFaint("#703A22");
const QColor kIntakeAir("#7FC8FF"), kText("#D0D6DE"), kStationLine("#50606E");
const QColor kLiner("#9A8C7A"), kAccent("#3B8ED0"), kDuctShade("#2E3C4C");

using Profile = std::vector<QPointF>;  // (x, distance from the centreline)
// Inner wall of the outer casing.
const Profile kCase = {{70, 92},  {110, 100}, {200, 100}, {360, 84}, {380, 96},
                       {470, 96}, {490, 84},  {560, 84},  {700, 50}};
// Spinner, compressor drum, combustor inner wall, turbine hub and tail cone.
const Profile kHub = {{110, 0},  {150, 20}, {200, 28}, {360, 50}, {380, 40},
                      {470, 40}, {490, 48}, {560, 44}, {640, 0}};
// Station name and the x of its dashed line. The values follow the component limits by hand: 200
// is where the compressor starts, 560 where the turbine ends and 700 where the nozzle ends.
const std::vector<std::pair<const char*, double>> kStations = {{"0", 40},  {"2", 200}, {"3", 368},
                                                               {"4", 478}, {"5", 560}, {"6", 700}};
struct Component {
  const char* name;
  double x0, x1, y;  // names alternate between two rows so that neighbours never touch
};
const std::vector<Component> kComponents = {{"INLET", 70, 200, 50},
                                            {"COMPRESSOR", 200, 360, 28},
                                            {"COMBUSTOR", 370, 470, 50},
                                            {"TURBINE", 480, 560, 28},
                                            {"NOZZLE", 560, 700, 50}};

// Linear interpolation between the points of a wall; beyond either end the end value holds. Points
// must be sorted by rising x. For kCase at x = 280, halfway between (200, 100) and (360, 84), the
// result is 92.
double interp(const Profile& profile, double x) {
  if (x <= profile.front().x()) return profile.front().y();
  for (std::size_t i = 1; i < profile.size(); ++i) {
    const QPointF a = profile[i - 1], b = profile[i];
    if (x <= b.x()) return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
  }
  return profile.back().y();
}

// The profile above the centreline (sign -1) or below it (+1).
QPolygonF side(const Profile& profile, double sign, double offset = 0) {
  QPolygonF out;
  for (const QPointF& pt : profile) out << QPointF(pt.x(), CY + sign * (pt.y() + offset));
  return out;
}

void box(QPainter& p, double x0, double y0, double x1, double y1, const QColor& c) {
  p.fillRect(QRectF(x0, y0, x1 - x0, y1 - y0), c);
}

// A blade row at `x` spanning the gas path from hub to casing, on both sides.
template <typename Draw>
void blade_row(double x, Draw draw) {
  // Calls `draw` once for the upper and once for the lower side, with the sign, both radii, and
  // the top and bottom y. At x = 222 the radii are about 31 and 98, so the upper blade runs from y
  // = 102 to 169. min and max are needed because the casing is the smaller y above but the larger
  // one below.
  const double r_in = interp(kHub, x), r_out = interp(kCase, x);
  for (double sign : {-1.0, 1.0}) {
    const double inner = CY + sign * r_in, outer = CY + sign * r_out;
    draw(sign, r_in, r_out, std::min(inner, outer), std::max(inner, outer));
  }
}

void label(QPainter& p, double x, double top, const char* text, double px, const QColor& c,
           Qt::Alignment align = Qt::AlignHCenter) {
  p.setFont(font("DejaVu Sans Mono", px, QFont::Bold));
  p.setPen(c);
  // `x` is the text's left end, right end or centre, as `align` says.
  const double left = align & Qt::AlignLeft ? x : align & Qt::AlignRight ? x - 300 : x - 150;
  const QRectF area(left, top, 300, px * 1.4);
  p.drawText(area, int(align | Qt::AlignTop), text);
}

// Everything that stands still, drawn once and copied by frame(). Station lines come first so that
// the engine hides their middle part. The hub body comes after the gas path because it lies over
// it, and the fixed blade rows come after that.
QImage background() {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(kBackground);
  QPainter p(&img);
  // Station lines, dashed.
  for (const auto& [name, x] : kStations) {
    for (int y = 70; y < 340; y += 12) box(p, x, y, x + 2, y + 6, kStationLine);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    // Gas path between hub and casing, cold then hot.
    QPolygonF duct = side(kCase, sign);
    QPolygonF hub = side(kHub, sign);
    // The duct outline runs along the casing to the right and must return along the hub to the
    // left, so the hub points are reversed; otherwise the polygon would cross itself.
    std::reverse(hub.begin(), hub.end());
    duct << QPointF(700, CY) << hub << QPointF(70, CY);
    // The same polygon is painted twice with different clips, so the cold and hot colours meet
    // exactly at x = 370, where the combustor begins.
    p.setClipRect(QRectF(0, 0, 370, H));
    p.setBrush(kColdDuct);
    p.drawPolygon(duct);
    p.setClipRect(QRectF(370, 0, W - 370, H));
    p.setBrush(kHotDuct);
    p.drawPolygon(duct);
    p.setClipping(false);
    // Casing wall, 14 px thick, with a light outer edge.
    QPolygonF wall = side(kCase, sign);
    QPolygonF outer = side(kCase, sign, 14);
    std::reverse(outer.begin(), outer.end());
    p.setBrush(kCasing);
    p.drawPolygon(wall << outer);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCasingEdge, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Drawn at 13 with a 2 px pen, the edge covers 12 to 14 and ends flush with the outside of the
    // wall.
    p.drawPolyline(side(kCase, sign, 13));
    p.setPen(Qt::NoPen);
    // Intake lip.
    p.setBrush(kCasingEdge);
    // The inner wall is at 92 here, so 99 is the middle of the 14 px wall and a radius of 7 rounds
    // off its front end exactly.
    p.drawEllipse(QPointF(70, CY + sign * 99), 7, 7);
  }
  // Spinner, drum, shaft and tail cone.
  QPolygonF hub = side(kHub, -1);
  QPolygonF lower = side(kHub, 1);
  std::reverse(lower.begin(), lower.end());
  p.setBrush(kSpool);
  p.drawPolygon(hub << lower);
  // Boxes from here on are drawn without smoothing, so their edges stay sharp and add no
  // in-between colours.
  p.setRenderHint(QPainter::Antialiasing, false);
  box(p, 200, CY - 6, 560, CY + 6, kDuctShade);
  for (double sign : {-1.0, 1.0}) {
    // Combustor liner: two walls with dilution holes.
    for (double r : {82.0, 52.0}) box(p, 380, CY + sign * r - 2, 468, CY + sign * r + 2, kLiner);
    // The holes are short pieces of the outer liner wall painted over in the duct's colour, so
    // they must be drawn after the wall and in the same colour as what lies behind it.
    for (double hx : {400.0, 425.0, 450.0}) {
      box(p, hx, CY + sign * 82 - 2, hx + 5, CY + sign * 82 + 2, kHotDuct);
    }
    // Fuel injector.
    box(p, 372, CY + sign * 67 - 3, 386, CY + sign * 67 + 3, kCasingEdge);
  }
  // Compressor stators and turbine vanes (fixed), between the rotor rows.
  for (int i = 0; i < 5; ++i) {
    // Rotors stand at 222 + 30 * i and are 6 px wide, so each stator begins 8 px behind one and
    // ends 12 px before the next. frame() uses the same 222 and 30; change them together.
    const double x = 222 + i * 30 + 14;
    blade_row(x, [&](double, double, double, double a, double b) {
      box(p, x, a + 2, x + 4, b - 2, kStator);
    });
  }
  for (int i = 0; i < 3; ++i) {
    // Each vane is 4 px wide and ends 4 px ahead of the turbine rotor that frame() draws at 492 +
    // 22 * i.
    const double x = 484 + i * 22;
    blade_row(x, [&](double, double, double, double a, double b) {
      box(p, x, a + 2, x + 4, b - 2, kLiner);
    });
  }
  // Labels.
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const Component& c : kComponents) label(p, (c.x0 + c.x1) / 2, c.y - 2, c.name, 16, kText);
  for (const auto& [name, x] : kStations) label(p, x + 1, 344, name, 16, kText);
  label(p, 40, 370, "STATION", 9, kStationLine, Qt::AlignLeft);
  label(p, W - 40, 368, "TURBOJET", 16, kAccent, Qt::AlignRight);
  p.end();
  return img;
}

// Draws the moving parts over a copy of the background. `rng` is shared by all frames and moves on
// with each call, so the frames must be made in order to give the same flames every time.
QImage frame(const QImage& bg, int k, Rng& rng) {
  QImage img = bg.copy();
  QPainter p(&img);
  const double phase = double(k) / FRAMES;
  // Compressor rotors: a bright band travels along each blade as it turns.
  for (int i = 0; i < 5; ++i) {
    const double x = 222 + i * 30;
    blade_row(x, [&](double sign, double r_in, double r_out, double a, double b) {
      box(p, x, a + 2, x + 6, b - 2, kStator);
      // Each stage is a fifth of a pass ahead of the one before it. Within one loop every band
      // makes one full pass from hub to casing, so the last frame leads back into the first.
      const double band = std::fmod(phase + i * 0.2, 1.0);
      const double yc = CY + sign * (r_in + 4 + band * (r_out - r_in - 8));
      box(p, x, yc - 5, x + 6, yc + 5, kRotor);
    });
  }
  // Turbine rotors, three stages turning twice as fast.
  for (int i = 0; i < 3; ++i) {
    const double x = 492 + i * 22;
    blade_row(x, [&](double sign, double r_in, double r_out, double a, double b) {
      box(p, x, a + 2, x + 8, b - 2, kExhaustDim);
      // The factor must be a whole number, or the bands would jump when the loop restarts.
      const double band = std::fmod(phase * 2 + i / 3.0, 1.0);
      const double yc = CY + sign * (r_in + 4 + band * (r_out - r_in - 8));
      box(p, x, yc - 4, x + 8, yc + 4, kTurbineBlade);
    });
  }
  // Flames between the liner walls, flickering.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    const double base = CY + sign * 67;
    // Between 38 and 66 px. Even the longest flame, with its 6 px rim, covers 386 to 464, which
    // starts at the injector's end and stops short of the liner's end at 468.
    const double length = 52 + 10 * std::sin(2 * kPi * phase) + rng.range(-4, 4);
    // Largest shape first, so the hotter and smaller ones stay visible on top.
    p.setBrush(kFlameEdge);
    p.drawEllipse(QPointF(392 + length / 2, base), length / 2 + 6, 12);
    p.setBrush(kFlame);
    p.drawEllipse(QPointF(390 + length * 0.42, base), length * 0.42 + 3, 8);
    p.setBrush(kFlameCore);
    p.drawEllipse(QPointF(388 + length * 0.25, base), length * 0.25, 4);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Intake air: streaks moving into the engine.
  for (double lane : {-70.0, -40.0, -12.0, 12.0, 40.0, 70.0}) {
    for (int j = 0; j < 4; ++j) {
      // Streaks are 50 px apart and move 50 px per loop, so each one ends where the next began and
      // the flow looks unbroken.
      const double x = 10 + std::fmod(j * 50 + phase * 50, 200.0);
      const double r_case = x >= 70 ? interp(kCase, x) : 92;
      if (std::abs(lane) + 4 >= r_case) continue;
      // Hides streaks that would run into the spinner. The innermost lanes at 12 stop at x = 126,
      // where the hub radius is 8 and the margin of 4 makes 12.
      if (x >= 110 && std::abs(lane) <= interp(kHub, x) + 4) continue;
      box(p, x, CY + lane - 1, x + 14, CY + lane + 2, kIntakeAir);
    }
  }
  // Exhaust plume: hot streaks leaving the nozzle, spreading and fading out.
  for (double lane : {-36.0, -22.0, -8.0, 8.0, 22.0, 36.0}) {
    for (int j = 0; j < 6; ++j) {
      // The same scheme as the intake: spacing and movement are both 16 px. Colour depends only on
      // d, so a streak taking over its neighbour's place also takes over its colour.
      const double d = std::fmod(j * 16 + phase * 16, 96.0);
      const double x = 640 + d + std::abs(lane) * 0.2;
      const double beyond = std::max(0.0, x - 700);
      const double r_here = x <= 700 ? interp(kCase, x) : 50 + beyond * 0.25;
      // Beyond the nozzle exit at 700 the lanes move apart: 100 px behind it a lane at 36 has
      // drifted out to 54.
      const double y = CY + lane * (1.0 + beyond / 200.0);
      if (std::abs(y - CY) + 3 > r_here + beyond * 0.25) continue;
      const QColor& c = d < 40 ? kExhaustBright : d < 70 ? kExhaustDim : kExhaustFaint;
      box(p, x, y - 2, x + 12, y + 2, c);
    }
  }
  p.end();
  return img;
}

}  // namespace diagram

// The turbojet cross-section: spinning blade rows, flickering flames, air and exhaust flow.
std::vector<QImage> turbojet_diagram() {
  const QImage bg = diagram::background();
  Rng rng(7);
  std::vector<QImage> out;
  for (int k = 0; k < diagram::FRAMES; ++k) out.push_back(diagram::frame(bg, k, rng));
  return out;
}

// --- Sounds ---

struct OnePole {
  double a, y = 0;
  // Moves the output by the fraction `a` towards the input. With a = 0.5 and a constant input of 1
  // it gives 0.5, 0.75, 0.875; a smaller `a` follows more slowly and removes more of the high
  // frequencies.
  double operator()(double x) { return y += a * (x - y); }
};

// Adds filtered noise and four sine tones, then fades the end. The sum may go above 1 or stay far
// below it; write_wav's normalising sets the final level, so only the ratios between the parts
// matter here.
std::vector<double> splash_chime(int rate) {
  const double seconds = 2.6;
  const int n = int(seconds * rate);
  std::vector<double> s(n, 0.0);
  Rng rng(99);
  OnePole low{0.02}, low2{0.05};
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    // Airy swell that peaks where the chime starts.
    const double swell = std::exp(-std::pow((t - 0.45) / 0.28, 2));
    // Two filters in a row leave only a soft rushing sound, and a much weaker one, hence the
    // factor of 2.8 when it is added.
    const double noise = low(low2(rng.range(-1, 1)));
    s[i] += 2.8 * noise * swell;
    // Chime: a bright chord with soft attack and long decay.
    if (t >= 0.40) {
      // Time since the chime began. The tones start at u = 0 with zero amplitude, so there is no
      // click at the onset. The attack takes about 6 ms and the decay has a time constant of 0.75
      // s.
      const double u = t - 0.40;
      const double env = (1 - std::exp(-u / 0.006)) * std::exp(-u / 0.75);
      const double f[] = {659.25, 987.77, 1318.51, 1975.53};
      const double g[] = {0.50, 0.34, 0.22, 0.08};
      for (int k = 0; k < 4; ++k) {
        s[i] += g[k] * env * std::sin(2 * kPi * f[k] * u + 0.3 * std::sin(2 * kPi * 5 * u));
      }
    }
  }
  for (int i = 0; i < n; ++i) {  // fade-out of the tail
    const double t = double(i) / rate;
    // Falls in a straight line to about zero, because cutting off a tone that still sounds would
    // be heard as a click.
    if (t > seconds - 0.3) s[i] *= (seconds - t) / 0.3;
  }
  return s;
}

std::vector<double> spool_up(int rate) {
  const double seconds = 4.0;
  const int n = int(seconds * rate);
  std::vector<double> s(n, 0.0);
  Rng rng(17);
  OnePole rumble_filter{0.01}, hiss_filter{0.35};
  double phase = 0, phase2 = 0;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    // Rises quickly, then levels off: 0.63 after 1.1 s and 0.97 at the end. The shaft tone follows
    // from 140 Hz to about 930 Hz and then about 1360 Hz.
    const double spin = 1 - std::exp(-t / 1.1);  // 0 → 1
    const double f = 140 + 1250 * spin;          // shaft tone [Hz]
    // The phase is summed up sample by sample because the frequency keeps changing. Computing
    // sin(2 * pi * f * t) with the current f would make the pitch run away from the intended one.
    phase += 2 * kPi * f / rate;
    phase2 += 2 * kPi * (f * 1.5 + 3) / rate;
    // Rises over the first 0.25 s and falls over the last 0.9 s, so the sound starts and ends at
    // silence.
    const double env = std::min(1.0, t / 0.25) * (t > seconds - 0.9 ? (seconds - t) / 0.9 : 1.0);
    const double tone =
        0.30 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.10 * std::sin(phase2);
    const double hiss = hiss_filter(rng.range(-1, 1)) - rumble_filter(rng.range(-1, 1)) * 0.2;
    const double rumble = rumble_filter(rng.range(-1, 1)) * 6.0;
    // The balance shifts with speed: the tone grows from 0.35 towards full strength, the hiss
    // starts at nothing, and the rumble drops to about half.
    s[i] =
        env * (tone * (0.35 + 0.65 * spin) + 0.35 * hiss * spin + 0.5 * rumble * (1 - 0.5 * spin));
  }
  return s;
}

// A short decaying tone with some noise: the buttons' hover and click sounds.
std::vector<double> tick(double seconds, double freq, double amplitude, double decay, double noise,
                         std::uint32_t seed, int rate) {
  Rng rng(seed);
  std::vector<double> s(std::size_t(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    // The first 20 samples ramp up from zero, about 0.9 ms at 22050 Hz, which softens the start.
    const double env = std::exp(-t * decay) * std::min(1.0, i / 20.0);
    s[i] = amplitude * env * (std::sin(2 * kPi * freq * t) + noise * rng.range(-1, 1));
  }
  return s;
}

}  // namespace

// These stand after the unnamed namespace has closed on purpose of linkage: declared inside it,
// they would name other functions, private to this file, and the program wouldn't link.
std::vector<QImage> turbofan_diagram();     // turbofan_diagram.cpp
std::vector<QImage> turbojet_ab_diagram();  // turbojet_ab_diagram.cpp
std::vector<QImage> turboprop_diagram();    // turboprop_diagram.cpp

int main(int argc, char** argv) {
  // Must exist before any text is drawn or measured, because Qt's fonts depend on it.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_media <assets folder>\n");
    return 2;
  }
  // The folder isn't created here. If it doesn't exist, the first write fails and the program ends
  // with status 1; a missing argument gives 2.
  const QDir out(QString::fromLocal8Bit(argv[1]));
  write_png(out.filePath("ORV_Splash.png"), still_splash());
  // The last argument is the delay per frame, so a loop lasts frames times delay: 20 * 80 ms = 1.6
  // s here and 24 * 50 ms = 1.2 s for the cockpit. Changing a frame count also changes the speed.
  write_gif(out.filePath("orvalisSplash.gif"), animated_splash(20), 80);
  write_gif(out.filePath("jet_art.gif"), jet_art(14), 70);
  write_gif(out.filePath("cockpit_view.gif"), cockpit_view(24), 50);
  write_png(out.filePath("MissIonAnalysisIcon.png"), mission_icon());
  write_png(out.filePath("NoiseEMicon.png"), noise_icon());
  // The rate is passed twice, once to compute the samples and once for the file header. If the two
  // differ, the sound plays at the wrong pitch and length.
  write_wav(out.filePath("splash_audio1.wav"), splash_chime(16000), 16000);
  write_wav(out.filePath("splash_audio2.wav"), spool_up(16000), 16000);
  write_gif(out.filePath("turbojet_diagram.gif"), turbojet_diagram(), 80);
  write_gif(out.filePath("turbofan_diagram.gif"), turbofan_diagram(), 80);
  write_gif(out.filePath("turbojet_diagram2.gif"), turbojet_ab_diagram(), 80);
  write_gif(out.filePath("turboprop_diagram.gif"), turboprop_diagram(), 80);
  // Normalising is off for the button sounds, so they keep their own levels and hovering stays
  // quieter than clicking. Even with its noise the click peaks below 0.45 * 1.35 = 0.61, so
  // nothing is clamped.
  write_wav(out.filePath("hover.wav"), tick(0.03, 2200, 0.18, 180, 0.05, 1, 22050), 22050, false);
  write_wav(out.filePath("click.wav"), tick(0.045, 1200, 0.45, 120, 0.35, 2, 22050), 22050, false);
  return 0;
}
