#include "soak.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "harness.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kCommReport = "Communication port error.";

/// Counts "FA;" lines of radiosim's log as it grows, reading only what is new.
class PassCounter {
 public:
  explicit PassCounter(std::string path) : path_(std::move(path)) {}
  long update() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return passes_;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    pending_ += chunk;
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string_view line(pending_.data() + start, nl - start);
      const std::size_t space = line.find(' ');
      if (space != std::string::npos && line.substr(space + 1) == "FA;") ++passes_;
    }
    pending_.erase(0, start);
    return passes_;
  }

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::string pending_;
  long passes_ = 0;
};

/// Keys whose effect the status panel shows from the radio's reports alone. Help, lock, tuner,
/// scan, transmit and the frequency entry are left out: they draw what the program remembers,
/// or stop the churn.
const std::string_view kKeys[] = {keys::kUp,   keys::kDown, keys::kPgUp,  "b",    keys::kPgDn,
                                  "\x15",      "a",         keys::kF5,    "\x03", keys::kLeft,
                                  keys::kF6,   "m",         "\x0c",       "a",    keys::kF7,
                                  keys::kAltS, keys::kF8,   keys::kRight, "z",    keys::kAltS};

bool panelComplete(const PeltaProcess& p) {
  return p.text(13, 3, 6) == "MEMORY" && p.text(6, 46, 1) != " " && p.text(6, 46, 1) != "│";
}

bool isClockCell(int r, int c) {
  return r == 6 && c >= 46 && c < 46 + 8;
}

struct Cell {
  std::string text;
  int fg, bg;
};
using Cells = std::vector<Cell>;  // row by row, 25 x 80

Cells cellsOf(const PeltaProcess& p) {
  Cells out;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) out.push_back({p.text(r, c, 1), p.fg(r, c), p.bg(r, c)});
  return out;
}

std::string firstDifference(const Cells& a, const Cells& b) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (isClockCell(r, c)) continue;
      const Cell &x = a[(r - 1) * 80 + c - 1], &y = b[(r - 1) * 80 + c - 1];
      const bool blank = x.text == " " && y.text == " ";  // a blank's foreground never shows
      if (x.text != y.text || (x.fg != y.fg && !blank) || x.bg != y.bg) {
        return "row " + std::to_string(r) + " col " + std::to_string(c) + ": '" + x.text + "' fg " +
               std::to_string(x.fg) + " bg " + std::to_string(x.bg) + " vs '" + y.text + "' fg " +
               std::to_string(y.fg) + " bg " + std::to_string(y.bg);
      }
    }
  return "";
}

/// Acknowledges a time-out report left over from the radio swap, then presses `key` and waits
/// for the status pass it brings (its VFO row highlighted: colour A is 14, xterm index 11).
bool selectVfo(PeltaProcess& p, std::string_view key, int row) {
  auto reportShown = [&] {
    return p.text(15, 2, static_cast<int>(kCommReport.size())) == kCommReport;
  };
  auto selected = [&] {
    return p.fg(row, 3) == ansiIndexOf(14) && p.text(15, 2, 20) == std::string(20, ' ') &&
           panelComplete(p);
  };
  // A pass cut off by the swap times out: its report's pause prompt takes the key typed
  // meanwhile, so after acknowledging it (one ESC: a second would ask to leave) the key goes
  // again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    p.send(key);
    if (!p.waitFor([&] { return selected() || reportShown(); }, 12s)) return false;
    if (selected()) return true;
    p.send(keys::kEsc);
    if (!p.waitFor([&] { return !reportShown(); }, 3s)) return false;
  }
  return false;
}

}  // namespace

std::string SoakResult::report() const {
  std::ostringstream out;
  out << "passes " << passes << " in " << seconds << " s; resident " << rssAtFirst
      << " KiB after 1000 passes, " << rssAtEnd << " KiB at the end\n";
  for (const std::string& p : problems) out << "PROBLEM: " << p << "\n";
  return out.str();
}

SoakResult runSoak(long passes, bool verbose) {
  SoakResult r;
  TempDir dir;
  auto radio = std::make_unique<RadioSim>(dir, std::vector<std::string>{"--front-panel", "0.01"});
  PeltaOptions o;
  o.parameterFile = parameterFile("OH2TST", radio->linkPath());
  auto pelta = std::make_unique<PeltaProcess>(dir, o);
  PeltaProcess& p = *pelta;
  if (!p.waitFor([&] { return panelComplete(p); }, 5s)) {
    r.problems.push_back("no status panel at start:\n" + p.dump());
    return r;
  }

  // The churn: a key after every pass, on top of the radio's own changes.
  PassCounter counter(dir.path() + "/cmd.log");
  const auto start = Clock::now();
  const auto deadline = start + 60s + passes * 20ms;
  long keyedAt = 0, reportedAt = 0;
  std::size_t next = 0;
  while (r.passes < passes && Clock::now() < deadline && !p.exited()) {
    p.pump(Millis(1));
    r.passes = counter.update();
    if (r.passes > keyedAt) {
      p.send(kKeys[next++ % std::size(kKeys)]);
      keyedAt = r.passes;
    }
    if (r.rssAtFirst < 0 && r.passes >= 1000) r.rssAtFirst = residentKiB(p.pid());
    if (verbose && r.passes >= reportedAt + 5000) {
      reportedAt = r.passes;
      std::fprintf(stderr, "%ld passes, %ld KiB\n", r.passes, residentKiB(p.pid()));
    }
    if (p.text(15, 2, static_cast<int>(kCommReport.size())) == kCommReport) {
      r.problems.push_back("a time-out report during the churn:\n" + p.dump());
      break;
    }
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.rssAtEnd = residentKiB(p.pid());
  if (p.exited()) {
    r.problems.push_back("pelta ended during the churn with status " +
                         std::to_string(p.waitExit(0ms)) + ":\n" + p.dump());
    return r;
  }
  if (r.passes < passes) r.problems.push_back("the churn did not reach the passes in time");
  if (r.rssAtFirst > 0 && r.rssAtEnd - r.rssAtFirst >= 1024) {
    r.problems.push_back("resident memory grew " + std::to_string(r.rssAtEnd - r.rssAtFirst) +
                         " KiB after the first 1000 passes");
  }

  // The final check needs a radio that holds still: the churning one goes (the program loses its
  // port), a quiet one takes the same device path, and the next send reopens the port on it.
  // Keys typed in the churn and not yet taken would reach the quiet radio and change it: let the
  // program take them all first (it takes one a pass, and the churning radio keeps passes coming).
  p.waitFor([] { return false; }, 500ms);
  radio.reset();
  radio = std::make_unique<RadioSim>(dir);
  if (!selectVfo(p, "a", 11) || !selectVfo(p, "b", 12)) {
    r.problems.push_back("the panel did not follow the quiet radio:\n" + p.dump());
    return r;
  }
  p.waitFor([&] { return panelComplete(p); }, 2s);
  // The panel is drawn as the replies come: the highlight moves with the report, the other rows
  // follow their queries. Take the screen once the pass has drawn its last row.
  Cells settled = cellsOf(p);
  for (int i = 0; i < 20; ++i) {
    p.waitFor([] { return false; }, 250ms);
    Cells now = cellsOf(p);
    if (firstDifference(settled, now).empty()) break;
    settled = std::move(now);
  }
  const Cells soaked = cellsOf(p);
  const std::string soakedDump = p.dump();
  p.send(keys::kEsc);
  p.waitFor([&] { return p.text(20, 25, 28) == "PRESS ESCAPE TO EXIT PROGRAM"; }, 3s);
  p.send(keys::kEsc);
  const int status = p.waitExit(5s);
  if (status != 0) r.problems.push_back("ESC ESC ended with status " + std::to_string(status));

  // The reference: a fresh program on the same radio, after the same two keys (which change
  // nothing but the selection), must show the same screen.
  PeltaProcess fresh(dir, o);
  if (!fresh.waitFor([&] { return panelComplete(fresh); }, 5s) || !selectVfo(fresh, "a", 11) ||
      !selectVfo(fresh, "b", 12)) {
    r.problems.push_back("the reference program did not come up:\n" + fresh.dump());
    return r;
  }
  std::string diff;
  fresh.waitFor(
      [&] {
        diff = firstDifference(soaked, cellsOf(fresh));
        return diff.empty();
      },
      3s);
  if (!diff.empty()) {
    r.problems.push_back("the soaked screen differs from a fresh program's on the same radio: " +
                         diff + "\nsoaked:\n" + soakedDump + "fresh:\n" + fresh.dump());
  }
  return r;
}

}  // namespace e2e
