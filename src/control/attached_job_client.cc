/*
 * Carries a memory job's files and messages between this process and the owner of the radio, over
 * the socket already connected. The greeting must be accepted first; a load then sends its file
 * whole before anything is awaited. After that a receive loop answers the owner: progress and
 * lines are printed, text pieces are gathered until a write request says which file they make, and
 * the end message gives the exit status.
 */
#include "control/attached_job_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "attach/owner_socket.h"
#include "attach/screen_client.h"
#include "control/command_line.h"
#include "control/job_printer.h"
#include "core/errors.h"
#include "memory/csv_file_io.h"

namespace pelta {

namespace {

/// Writes what the owner sent: the saved file, or a load's backup (its name the first free one
/// for the time the owner gave). The answer for the owner.
std::string writeAsAsked(const std::string& file, const std::string& how, const std::string& text) {
  try {
    if (how == "save") {
      writeFileAtomically(file, text, Existing::kReplace);
      // AttachedJob::take strips these answers by length, 3 characters for "ok " and 6 for "error
      // ", so the prefixes must match on both sides.
      return "ok " + file;
    }
    std::istringstream in(how);
    std::string word;
    std::tm at{};
    in >> word >> at.tm_year >> at.tm_mon >> at.tm_mday >> at.tm_hour >> at.tm_min >> at.tm_sec;
    // A missing or non-numeric field fails the stream, so a malformed request is refused before
    // any file is written.
    if (word != "backup" || !in) return "error the owner asked for no file this job writes";
    // The owner sends calendar numbers while std::tm counts years from 1900 and months from 0:
    // "backup 2024 5 7 9 3 0" becomes tm_year 124, tm_mon 4.
    at.tm_year -= 1900;
    at.tm_mon -= 1;
    const std::string name = freeBackupName(file, at, fileExists);
    writeFileAtomically(name, text, Existing::kKeep);
    return "ok " + name;
  } catch (const FatalError& e) {
    return std::string("error ") + e.what();
  }
}

}  // namespace

int runAttachedJob(const OwnerFound& owner, MemoryJob::Kind kind, const std::string& file) {
  using attach::MessageType;
  const int fd = owner.fd;
  attach::Hello hello = owner.hello;
  hello.values["file"] = file;
  const attach::Greeting greeting = attach::greet(fd, hello, 5000);
  if (!greeting.welcomed) {
    ::close(fd);
    std::fprintf(stderr, "pelta: %s\n",
                 shownText(greeting.line.empty() ? "the pelta that owns the radio did not answer"
                                                 : greeting.line)
                     .c_str());
    return greeting.status;
  }
  if (kind == MemoryJob::Kind::kLoad) {
    // The file is read here, by its owner's user, and sent whole.
    std::string out;
    try {
      const std::string text = readTextFile(file);
      // An empty file yields no text message, only the closing kFileRead, which starts the job in
      // the owner.
      for (std::size_t at = 0; at < text.size(); at += attach::kMaxBody) {
        out +=
            attach::frame(MessageType::kText, std::string_view(text).substr(at, attach::kMaxBody));
      }
      out += attach::frame(MessageType::kFileRead, "");
    } catch (const FatalError& e) {
      // Replaces anything gathered so far. The owner's job then fails its read with this text, and
      // the outcome arrives through the loop below like any other.
      out = attach::frame(MessageType::kFileFailed, e.what());
    }
    attach::sendAll(fd, out);
  }
  JobPrinter printer(::isatty(STDERR_FILENO) == 1);
  attach::MessageReader reader;
  std::string text;
  for (;;) {
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed({buf, static_cast<std::size_t>(n)});
    // One receive may bring several messages, so all complete ones are handled before recv blocks
    // again.
    while (std::optional<attach::Message> m = reader.next()) {
      switch (m->type) {
        case MessageType::kProgress: {
          std::istringstream in(m->body);
          std::string stage;
          int done = 0, total = 0;
          in >> stage >> done >> total;
          printer.showProgress(
              stage == "write" ? MemoryJob::Stage::kWrite : MemoryJob::Stage::kRead, done, total);
          break;
        }
        case MessageType::kOutput:
          printer.out(m->body);
          break;
        case MessageType::kError:
          printer.err(m->body);
          break;
        case MessageType::kText:
          text += m->body;
          break;
        case MessageType::kWriteFile:
          // The owner holds a load's writes to the radio until this answer comes, so it is sent on
          // failure too.
          attach::sendAll(fd,
                          attach::frame(MessageType::kWritten, writeAsAsked(file, m->body, text)));
          text.clear();
          break;
        case MessageType::kEnd: {
          // The first byte is the status and the rest an optional line; an empty body counts as
          // failure.
          const int status = m->body.empty() ? 1 : static_cast<unsigned char>(m->body[0]);
          if (m->body.size() > 1) printer.err("pelta: " + m->body.substr(1));
          ::close(fd);
          return status;
        }
        default:
          break;
      }
    }
    if (reader.broken()) break;
  }
  ::close(fd);
  printer.err("pelta: the pelta that owns the radio stopped unexpectedly");
  return 1;
}

}  // namespace pelta
