// What an attached face sends its owner, and what an owner sends a face, through the message
// reader and the decoders of the local socket.
//
// Input: the bytes on the socket, as they come.
//
// Checked: no message's body is longer than the bound; once the reader is broken it gives
// nothing more; a hello that decodes encodes to one that decodes the same; cells and cursor
// messages, well formed or not, leave every cell a console colour on a console background and
// the cursor on the screen; the cells that changed, sent and applied to a fresh screen, draw
// the same screen; a terminal message names a group above nought or none. The same bytes, read
// as a /proc stat line (whose command name is a face's own to choose), give a one-letter state
// or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "attach/face_terminal.h"
#include "attach/face_wire.h"

namespace {

using namespace pelta;
using namespace pelta::attach;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_face_wire: %s\n", what);
    std::abort();
  }
}

bool sameScreen(const ScreenBuffer& a, const ScreenBuffer& b) {
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      if (!(a.at(row, col) == b.at(row, col))) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MessageReader reader;
  ScreenBuffer screen;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // In two pieces, split where the first byte says: a message may straddle reads.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  for (const std::string& piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
    reader.feed(piece);
    while (std::optional<Message> m = reader.next()) {
      check(!reader.broken(), "a message after the reader broke");
      check(m->body.size() <= kMaxBody, "a body over the bound");
      if (m->type == MessageType::kHello) {
        if (std::optional<Hello> h = Hello::decode(m->body)) {
          const std::optional<Hello> again = Hello::decode(h->encode());
          check(again && again->protocol == h->protocol && again->version == h->version &&
                    again->kind == h->kind && again->values == h->values,
                "a hello that does not encode to itself");
        }
      }
      if (m->type == MessageType::kTerminal) {
        const std::optional<int> group = terminalGroup(m->body);
        check(!group || *group > 0, "a terminal message of a group not above nought");
      }
      if (m->type == MessageType::kCells) applyCells(m->body, screen);
      if (m->type == MessageType::kCursor) applyCursor(m->body, screen);
    }
  }
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      const Cell& c = screen.at(row, col);
      check(c.fg <= 31 && c.bg >= -1 && c.bg <= 7, "a cell outside the console's colours");
    }
  }
  check(screen.row() >= 1 && screen.row() <= ScreenBuffer::kRows && screen.col() >= 1 &&
            screen.col() <= ScreenBuffer::kCols,
        "the cursor off the screen");
  if (const std::optional<ProcessTerminal> p = parseProcessStat(bytes)) {
    check(p->state != '\0' && p->state != ' ', "a stat line with no state");
  }
  ScreenBuffer sent, face;
  MessageReader back;
  back.feed(cellMessages(screen, sent));
  while (std::optional<Message> m = back.next()) {
    check(m->type == MessageType::kCells && applyCells(m->body, face), "a cell message refused");
  }
  check(!back.broken() && sameScreen(face, screen), "the cells sent draw another screen");
  return 0;
}
