/*
 * Turns a memory job's progress, questions and outcome into the text shown to the user, without
 * changing the job. An outcome takes one of two paths: a single line made printable and cut to the
 * message line, or whole uncut lines sorted into standard output and standard error. Both paths
 * switch on the ending; successes and file problems are worded there, while the endings left to
 * the default join a cause to what the job left behind. The short and long forms share the cause
 * wording, so a change there shows in both.
 */
#include "memory/memory_job_text.h"

#include "memory/megahertz.h"
#include "memory/restore_plan.h"
#include "screen/layout.h"
#include "status/panel_text.h"

namespace pelta {
namespace {

using Ending = MemoryJob::Ending;
using Kind = MemoryJob::Kind;
// Cast once so that comparisons with string sizes stay unsigned on both sides.
constexpr auto kMessageWidth = static_cast<std::size_t>(layout::kMessageWidth);

/// Printable ASCII only, cut to the message line.
std::string shown(std::string text) {
  for (char& c : text) {
    // Where char is signed, bytes from 0x80 up are negative and caught by the first test; where it
    // is unsigned, the second catches them. A multi-byte UTF-8 character therefore becomes one '?'
    // per byte, and the length does not change.
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  // The test matters because resize would also lengthen a short text, padding it with NUL
  // characters.
  if (text.size() > kMessageWidth) text.resize(kMessageWidth);
  return text;
}

std::string count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string channels(std::size_t n) {
  return count(n, "channel", "channels");
}

// Brings its own leading space and brackets, so callers append it directly and an empty list
// leaves no stray "()".
std::string listed(const std::vector<int>& list) {
  return list.empty() ? "" : " (" + channelList(list) + ")";
}

/// The backup's name without its directory: it is beside the file.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string capitalised(std::string text) {
  // In ASCII a lower-case letter is 32 above its capital, so 't' (116) becomes 'T' (84); a text
  // starting with anything else is returned as it is.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// A frequency of 0 marks an empty half, whose mode is then not looked at. Padding after the mode
// name is trimmed, since more text such as ", locked out" may follow it.
std::string halfText(const MemoryHalf& half) {
  if (half.frequency == 0) return "empty";
  std::string mode = modeName(half.mode);
  while (!mode.empty() && mode.back() == ' ') mode.pop_back();
  return formatMhz(half.frequency) + " MHz " + mode;
}

std::string contentsText(const MemoryChannel& c) {
  std::string text = halfText(c.receive);
  // The transmit half is mentioned just where the channel has one of its own and it differs from
  // the receive half.
  if (holdsTransmitHalf(c.number) && transmitHalfOf(c) != c.receive) {
    text += ", transmit " + halfText(transmitHalfOf(c));
  }
  if (c.lockout) text += ", locked out";
  return text;
}

std::vector<int> numbers(const std::vector<MemoryChannel>& list) {
  std::vector<int> out;
  for (const MemoryChannel& c : list) out.push_back(c.number);
  return out;
}

std::string savedText(const MemoryJob::Outcome& o) {
  return "Saved " + channels(static_cast<std::size_t>(o.saved)) + " (" +
         std::to_string(kMemoryChannelCount - o.saved) + " empty) to " + o.file;
}

/// What a job that ended early leaves behind, in whole: the writes and the backup, or that
/// nothing was written.
std::string leftBehind(const MemoryJob::Outcome& o) {
  // The order of these tests matters: a save is answered first because it writes a file, not
  // channels. For a load, an empty backup path is taken to mean that no write was begun, so the
  // channel lists are consulted only after it.
  if (o.kind == Kind::kSave) return o.file + " was not written";
  if (o.backup.empty()) return "nothing was written";
  const std::string written =
      o.written.empty() ? "no channel was written"
                        : "written: " + channelList(o.written) + " (read back as in the file: " +
                              (o.verified.empty() ? "none" : channelList(o.verified)) + ")";
  return written + "; the radio's memories before the load are in " + o.backup;
}

/// The same on the message line.
std::string leftBehindShort(const MemoryJob::Outcome& o) {
  if (o.kind == Kind::kSave) return "nothing saved";
  if (o.backup.empty()) return "nothing written";
  return (o.written.empty() ? std::string("nothing written") : "wrote " + channelList(o.written)) +
         "; backup " + baseName(o.backup);
}

/// Why a job ended early, as both forms begin (the message line's capitalised).
std::string cause(const MemoryJob::Outcome& o, const std::string& device) {
  // The message line passes an empty device and gets the plain "the radio"; the screenless run
  // names the port.
  const std::string radio = device.empty() ? "the radio" : "the radio on " + device;
  switch (o.ending) {
    case Ending::kNoAnswer:
      return radio + " does not answer";
    case Ending::kRefusedId:
      return radio + " refused ID";
    case Ending::kReadStopped:
      return "the radio stopped answering after " + std::to_string(o.readSoFar) + " of " +
             std::to_string(kMemoryChannelCount) + " channels were read";
    case Ending::kReadRefused:
      return "the radio refused to read channel" + std::string(o.unread.size() > 1 ? "s " : " ") +
             channelList(o.unread);
    case Ending::kBackupFailed:
      return "no backup of the radio's memories: " + o.detail;
    case Ending::kWritesStopped:
      return "the radio stopped answering";
    case Ending::kStopped:
      return std::string(o.kind == Kind::kLoad ? "the load" : "the save") + " was stopped";
    case Ending::kFatal:
      return o.detail;
    case Ending::kSignal:
      return "stopped by a signal";
    case Ending::kExitQuestion:
      return "left at the exit question";
    case Ending::kDeclined:
      return "the load was declined";
    // Endings that both callers word themselves, such as a finished save or a file's errors, have
    // no cause here. A new ending that falls through to this line would give a message with
    // nothing before its separator.
    default:
      return "";
  }
}

}  // namespace

std::string jobProgressText(const MemoryJob::Progress& p) {
  switch (p.stage) {
    case MemoryJob::Stage::kRead:
      return "Reading memories " + std::to_string(p.done) + "/" + std::to_string(p.total);
    case MemoryJob::Stage::kWrite:
      return "Writing memories " + std::to_string(p.done) + "/" + std::to_string(p.total);
    default:
      return "";
  }
}

std::string jobWaitText(const MemoryJob::Progress& p) {
  std::string progress = jobProgressText(p);
  // Must come before the first character is touched: the progress is empty in stages that count
  // nothing. The lowering below relies on the progress text starting with a capital, 'R' or 'W'.
  if (progress.empty()) return "Wait: asking the radio its model";
  progress[0] = static_cast<char>(progress[0] - 'A' + 'a');
  return "Wait: " + progress;
}

std::string jobStopQuestion(const MemoryJob& job) {
  if (job.kind() == Kind::kSave) return "Stop the save? Nothing is saved (Y/N)";
  if (job.progress().stage == MemoryJob::Stage::kWrite)
    return "Stop the load? Channels written so far stay written (Y/N)";
  // Covers every load stage before writing, including the read.
  return "Stop the load? Nothing is written yet (Y/N)";
}

std::string jobWriteQuestion(const MemoryJob& job) {
  const std::size_t n = static_cast<std::size_t>(job.differing());
  const std::string differ = channels(n) + (n == 1 ? " differs" : " differ");
  const std::string question = ". Write " + channels(n) + "? (Y/N)";
  // The whole question is measured before it is cut, because cutting would lose the "(Y/N)" at its
  // end. For 12 channels the fixed words take 50 characters, so on a 78-character line a file name
  // of up to 28 fits; a longer one is dropped altogether.
  const std::string full = differ + " from " + job.file() + question;
  return shown(full.size() <= kMessageWidth ? full : differ + question);
}

std::string jobOutcomeLine(const MemoryJob::Outcome& o) {
  switch (o.ending) {
    case Ending::kSaved:
      return shown(savedText(o));
    case Ending::kMatches:
      return shown(o.file + " matches the radio: nothing written");
    case Ending::kLoaded: {
      // Counts the channels that read back as wanted, not those sent; the failed ones are listed
      // after it.
      std::string text = "Wrote " + channels(o.verified.size());
      if (!o.failed.empty()) text += ", " + channelList(numbers(o.failed)) + " did not take";
      return shown(text + "; backup " + baseName(o.backup));
    }
    case Ending::kDeclined:
      return "Nothing written";
    case Ending::kFileErrors: {
      // Needs at least one error in the list, as front() on an empty vector is undefined. With
      // three errors the first is shown, followed by "(+2)".
      std::string text = o.errors.front();
      if (o.errors.size() > 1) text += " (+" + std::to_string(o.errors.size() - 1) + ")";
      return shown(text);
    }
    case Ending::kFileFailed:
      return shown(o.detail);
    default:
      return shown(capitalised(cause(o, "")) + ": " + leftBehindShort(o));
  }
}

JobSummary jobSummary(const MemoryJob::Outcome& o, const std::string& device) {
  JobSummary r;
  // The file's empty channels that were empty already, and the channels it does not name:
  // each said when there are any.
  const int untouched = kMemoryChannelCount - o.channelsInFile;
  // Each part starts with its own comma, so the result can be appended to either a matching or a
  // loaded summary, and adds nothing when both counts are zero.
  std::string rest;
  if (!o.keptEmpty.empty())
    rest += ", " + std::to_string(o.keptEmpty.size()) + " empty as in the file";
  if (untouched > 0) rest += ", " + std::to_string(untouched) + " not in the file left as they are";
  switch (o.ending) {
    case Ending::kSaved:
      r.out.push_back(savedText(o));
      break;
    case Ending::kMatches:
      r.out.push_back(o.file + " matches the radio: nothing written (" +
                      channels(o.unchanged.size()) + " unchanged" + rest + ")");
      break;
    case Ending::kLoaded: {
      // The failed and wanted lists run in parallel: entry i of each must be the same channel, and
      // wanted must be at least as long as failed.
      for (std::size_t i = 0; i < o.failed.size(); ++i) {
        r.err.push_back("pelta: channel " + channelText(o.failed[i].number) + " reads back as " +
                        contentsText(o.failed[i]) + ", not " + contentsText(o.wanted[i]));
      }
      std::string summary = "Loaded " + o.file + ": wrote " + channels(o.verified.size()) +
                            listed(o.verified) + ", " + std::to_string(o.unchanged.size()) +
                            " unchanged" + listed(o.unchanged) + rest;
      if (!o.failed.empty()) {
        const std::vector<int> failed = numbers(o.failed);
        // The backup is named in this summary only when some channel failed.
        summary += "; " + std::to_string(failed.size()) + " failed" + listed(failed) +
                   " (the radio's memories before the load are in " + o.backup + ")";
      }
      r.out.push_back(summary);
      break;
    }
    case Ending::kFileErrors:
      // The file's errors go out as they came, without the "pelta: " prefix; the total is added
      // after them.
      r.err = o.errors;
      r.err.push_back("pelta: " + o.file + " was not loaded: " +
                      count(o.errors.size(), "error", "errors") + "; nothing was written");
      break;
    case Ending::kFileFailed:
      r.err.push_back("pelta: " + o.detail);
      break;
    default:
      r.err.push_back("pelta: " + cause(o, device) + "; " + leftBehind(o));
      break;
  }
  return r;
}

// Meaningful only once the outcome holds the backup's path.
std::string jobBackupLine(const MemoryJob::Outcome& o) {
  return "Backup of the radio's memories: " + o.backup;
}

}  // namespace pelta
